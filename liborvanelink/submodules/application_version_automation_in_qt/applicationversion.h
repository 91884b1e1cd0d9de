#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// The link library's build version, "major.minor.build", fixed when the
// library is built, as three numbers, one 32-bit number and four bytes.
class ApplicationVersion : public QObject
{
    Q_OBJECT
public:
    // Takes the library's own build-time version text.
    explicit ApplicationVersion(QObject* parent = nullptr);
    // Takes the given version text instead (other builds' versions, tests).
    explicit ApplicationVersion(const QString& versionText, QObject* parent = nullptr);

    QString getVersionString() const;
    quint8 getMajorVersion() const;
    quint8 getMinorVersion() const;
    quint16 getBuildVersion() const;
    // major in bits 31-24, minor in bits 23-16, build in bits 15-0.
    quint32 getVersionUint32() const;
    // getVersionUint32() least significant byte first.
    QByteArray getVersion() const;

private:
    void setVersionVariables();

    quint8 majorVersion = 0;
    quint8 minorVersion = 0;
    quint16 buildVersion = 0;
    QString versionString;
};
