#pragma once

#include "crcstd32.h"
#include "framelayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// The library's side of the tty at its simplest: raw bytes in and out, frames
// built and checked with the library's codec, so the simulator's own codec is
// held to the same wire.
class RawClient
{
public:
    explicit RawClient(const QString& path)
    {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return;
        termios raw {};
        ::tcgetattr(fd, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(fd, TCSANOW, &raw);
    }
    ~RawClient()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool isOpen() const { return fd >= 0; }

    void writeMessage(const QByteArray& message)
    {
        QByteArray withCrc = message;
        CrcStd32::add(withCrc);
        const QByteArray frame = FrameLayer().add(withCrc);
        QCOMPARE(::write(fd, frame.constData(), size_t(frame.size())), ssize_t(frame.size()));
    }

    // The next frame up to its end byte, running the event loop meanwhile
    // (the simulator lives in this thread); empty after timeoutMs.
    QByteArray readFrame(int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const int end = buffer.indexOf('\n');
            if (end >= 0) {
                const QByteArray frame = buffer.left(end + 1);
                buffer.remove(0, end + 1);
                return frame;
            }
            if (waited.elapsed() > timeoutMs)
                return QByteArray();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pollfd descriptor { fd, POLLIN, 0 };
            if (::poll(&descriptor, 1, 5) > 0) {
                char chunk[1024];
                const ssize_t count = ::read(fd, chunk, sizeof chunk);
                if (count > 0)
                    buffer.append(chunk, int(count));
            }
        }
    }

    // The message inside a frame, CRC checked and removed; empty if it fails.
    static QByteArray message(const QByteArray& frame)
    {
        QByteArray bytes = FrameLayer().remove(frame);
        return CrcStd32::checkAndRemove(bytes) ? bytes : QByteArray();
    }

    // A message as the library puts it on the wire: header byte (class in
    // the top two bits, packet number below), service id, payload.
    static QByteArray wireMessage(quint8 messageClass, quint8 packet, quint8 service,
                                  const QByteArray& payload)
    {
        return QByteArray(1, char(messageClass << 6 | packet)) + char(service) + payload;
    }

    struct Header
    {
        quint8 messageClass = 0;
        quint8 packet = 0;
        quint8 service = 0;
        QByteArray payload;
    };

    // The header and payload of a frame's message; all zero and empty when
    // the frame fails its CRC or is too short.
    static Header parse(const QByteArray& frame)
    {
        const QByteArray bytes = message(frame);
        Header header;
        if (bytes.size() >= 2) {
            header.messageClass = quint8(bytes.at(0)) >> 6;
            header.packet = quint8(bytes.at(0)) & 0x3F;
            header.service = quint8(bytes.at(1));
            header.payload = bytes.mid(2);
        }
        return header;
    }

    // Reads frames until one matches, acknowledging the firmware's class-1
    // messages as the library does; an empty header after timeoutMs.
    Header readUntil(const std::function<bool(const Header&)>& match, int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            const QByteArray frame = readFrame(int(timeoutMs - waited.elapsed()));
            if (frame.isEmpty())
                break;
            const Header header = parse(frame);
            if (header.messageClass == 1)
                writeMessage(wireMessage(3, header.packet, header.service, QByteArray()));
            if (match(header))
                return header;
        }
        return Header();
    }

private:
    int fd = -1;
    QByteArray buffer;
};
