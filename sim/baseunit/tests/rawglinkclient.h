#pragma once

#include "baseunitcodec.h"
#include "baseunitframereader.h"

#include <QElapsedTimer>
#include <QList>
#include <QTcpSocket>
#include <QtTest>

// The remote unit's side of a G-link TCP connection at its rawest, for the
// simulator's tests: writes frames as given and cuts what comes back into
// frames (with the simulator's codec, itself checked against the example
// frames). Lives in the test's thread.
class RawGLinkClient
{
public:
    static constexpr int WaitMs = 5000;

    // The server runs in this thread too, so every wait below turns the
    // event loop instead of blocking on the socket.
    bool connectTo(const QHostAddress& address, quint16 port)
    {
        socket.connectToHost(address, port);
        return waitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; })
            && socket.state() == QAbstractSocket::ConnectedState;
    }

    void write(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    void send(quint8 msgId, const QByteArray& body = QByteArray())
    {
        write(BaseUnitCodec::message(msgId, body));
    }

    // The next frame from the server; false when none came in time or the
    // stream was corrupt (`error` then says which CRC failed).
    bool next(BaseUnitFrameReader::Frame* frame, BaseUnitFrameReader::Result* error = nullptr)
    {
        BaseUnitFrameReader::Result result = BaseUnitFrameReader::Result::NeedMore;
        waitFor([&] {
            if (socket.bytesAvailable() > 0) {
                ++reads;
                reader.append(socket.readAll());
            }
            result = reader.next(frame);
            return result != BaseUnitFrameReader::Result::NeedMore;
        });
        if (error)
            *error = result;
        return result == BaseUnitFrameReader::Result::Frame;
    }

    // Waits until the server has closed the connection.
    bool waitClosed()
    {
        return waitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; });
    }

    // Turns the event loop until `done` holds or WaitMs have passed.
    template<typename Condition> static bool waitFor(Condition done)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > WaitMs)
                return false;
            QTest::qWait(5);
        }
        return true;
    }

    QTcpSocket socket;
    BaseUnitFrameReader reader;
    int reads = 0; // socket reads that brought bytes
};
