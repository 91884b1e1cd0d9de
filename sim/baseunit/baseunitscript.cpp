#include "baseunitscript.h"

void BaseUnitScript::setInitAckSequence(const QList<InitAckReply>& replies)
{
    initAcks = replies.isEmpty() ? QList<InitAckReply> { InitAckReply() } : replies;
}

void BaseUnitScript::setInitAck(quint16 code, const QByteArray& text)
{
    InitAckReply reply;
    reply.code = code;
    reply.text = text;
    setInitAckSequence({ reply });
}

void BaseUnitScript::setNoInitAck()
{
    InitAckReply reply;
    reply.answer = false;
    setInitAckSequence({ reply });
}

BaseUnitScript::InitAckReply BaseUnitScript::takeInitAck()
{
    ++inits;
    return initAcks.size() > 1 ? initAcks.takeFirst() : initAcks.first();
}

bool BaseUnitScript::parseInitAck(const QString& spec, InitAckReply* reply)
{
    *reply = InitAckReply();
    if (spec == QLatin1String("none")) {
        reply->answer = false;
        return true;
    }
    const int colon = spec.indexOf(QLatin1Char(':'));
    bool ok = false;
    const uint code = (colon < 0 ? spec : spec.left(colon)).toUInt(&ok);
    if (!ok || code > 0xFFFF)
        return false;
    reply->code = quint16(code);
    if (colon >= 0)
        reply->text = spec.mid(colon + 1).toLatin1();
    return true;
}

bool BaseUnitScript::parseAckForm(const QString& name, AckForm* form)
{
    if (name == QLatin1String("correct"))
        *form = AckForm::Correct;
    else if (name == QLatin1String("msgid"))
        *form = AckForm::WrongMsgId;
    else if (name == QLatin1String("stream"))
        *form = AckForm::WrongStream;
    else
        return false;
    return true;
}
