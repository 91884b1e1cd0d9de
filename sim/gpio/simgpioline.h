#pragma once

#include <QByteArray>
#include <QString>

// One sysfs GPIO line laid out as plain files under a device root
// ("<root>/sys/class/gpio/export", ".../gpio<N>/direction", ".../gpio<N>/value"),
// as the kernel shows an exported line. The stop button pulls its line low:
// press() writes "0", release() writes "1". Each value is replaced in one
// step, so a reader never sees a half-written file. Used from one thread.
class SimGpioLine
{
public:
    SimGpioLine(QString deviceRoot, int number);

    // Creates the export file (empty), the direction file (empty) and the
    // value file (released).
    bool layOut();
    bool press() { return setValue("0\n"); }
    bool release() { return setValue("1\n"); }
    bool setValue(const QByteArray& content);
    // Takes the value file away, as when the line is not exported.
    bool removeValue();

    QString exportPath() const;
    QString directionPath() const;
    QString valuePath() const;
    QByteArray exported() const; // what the program wrote to the export file
    QByteArray direction() const; // what the program wrote to the direction file

private:
    QString lineDir() const;

    QString root;
    int number;
};
