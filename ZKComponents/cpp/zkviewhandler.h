#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>

// The registry behind the application window's view stack: every view made
// so far, by the URL it was made from, and the view a "pop" returns to.
// It owns no view: the window destroys views (a new view replaces the
// previous one), so each is held by a guarded pointer and a destroyed view
// counts as unknown. Lives in the main thread.
class ZKViewHandler : public QObject
{
    Q_OBJECT
public:
    explicit ZKViewHandler(QObject* parent = nullptr);

    // Whether a view that still exists was stored under `url`.
    Q_INVOKABLE bool existsInStack(QString url) const;
    // Stores `view` under `url`, replacing an earlier entry of that URL.
    Q_INVOKABLE void addView(QString url, QQuickItem* view);
    // The view stored under `url`; null when unknown or destroyed.
    Q_INVOKABLE QQuickItem* getFromLoaded(QString url) const;
    // Null until set, and again once that view is destroyed.
    Q_INVOKABLE QQuickItem* getCurrentBaseView() const;
    Q_INVOKABLE void setBaseView(QQuickItem* view);

private:
    QHash<QString, QPointer<QQuickItem>> loadedViews;
    QPointer<QQuickItem> currentBaseView;
};
