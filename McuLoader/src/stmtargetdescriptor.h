#pragma once

// Which boot-loader commands the target announced in its reply to GET.
// All false until GET has been answered. Plain record.
struct StmTargetDescriptor
{
    bool getCmd = false; // 0x00
    bool getVerRopsCmd = false; // 0x01
    bool getIdCmd = false; // 0x02
    bool setSpeedCmd = false; // no code; never set
    bool readCmd = false; // 0x11
    bool goCmd = false; // 0x21
    bool writeCmd = false; // 0x31
    bool eraseCmd = false; // 0x43
    bool eraseExtCmd = false; // 0x44
    bool writeProtectCmd = false; // 0x63
    bool writeTempUnprotectCmd = false; // 0x71
    bool writePermUnprotectCmd = false; // 0x73
    bool readoutPermProtectCmd = false; // 0x82
    bool readoutTempUnprotectCmd = false; // 0x91
    bool readoutPermUnprotectCmd = false; // 0x92
};
