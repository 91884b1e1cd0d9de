#include "zkviewhandler.h"

ZKViewHandler::ZKViewHandler(QObject* parent)
    : QObject(parent)
{
}

bool ZKViewHandler::existsInStack(QString url) const
{
    return !loadedViews.value(url).isNull();
}

void ZKViewHandler::addView(QString url, QQuickItem* view)
{
    loadedViews.insert(url, view);
}

QQuickItem* ZKViewHandler::getFromLoaded(QString url) const
{
    return loadedViews.value(url).data();
}

QQuickItem* ZKViewHandler::getCurrentBaseView() const
{
    return currentBaseView.data();
}

void ZKViewHandler::setBaseView(QQuickItem* view)
{
    currentBaseView = view;
}
