#pragma once

#include <QLatin1String>

// The fixed texts of the launcher protocol, written once for both of its
// ends: the launcher daemon and the library's client. Plain constants, no
// thread of their own.
namespace LauncherProtocol {

namespace Detail {
// A literal's text without its terminating NUL, usable in constant expressions.
template<int Size> constexpr QLatin1String text(const char (&literal)[Size])
{
    return QLatin1String(literal, Size - 1);
}
} // namespace Detail

// The local-socket name the daemon listens under and every client connects to.
constexpr QLatin1String ServerName = Detail::text("KRLauncher");

// The ten command words (case matters, a word is compared whole), in the
// order of LauncherMessage::validCommands.
constexpr QLatin1String HeartbeatCommand = Detail::text("heartbeat");
constexpr QLatin1String AppStartCommand = Detail::text("appStart");
constexpr QLatin1String AppStartFailedCommand = Detail::text("appStartFailed");
constexpr QLatin1String AppCloseCommand = Detail::text("appClose");
constexpr QLatin1String AppCloseAllCommand = Detail::text("appCloseAll");
constexpr QLatin1String UserLoginCommand = Detail::text("userLogin");
constexpr QLatin1String UserLogOutCommand = Detail::text("userLogOut");
constexpr QLatin1String UserGetCurrentCommand = Detail::text("userGetCurrent");
constexpr QLatin1String UserLoggedInIsCommand = Detail::text("userLoggedInIs");
constexpr QLatin1String NotifyCommand = Detail::text("notify");

// QT_MESSAGE_PATTERN of every program of the launcher's family: the daemon
// hands it to its children, and the facade sets it in its own program, so
// every log line has one shape.
constexpr const char* MessagePattern = "[%{time hh:mm:ss.zzz}] - %{message}";

} // namespace LauncherProtocol
