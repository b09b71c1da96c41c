#pragma once
// `quillon --status [--json]`: asks every terminal running in this login session (on the
// session bus, org.quillon.Terminal.p<pid>) for its status and prints it. Needs no display:
// support runs it over ssh with the session's DBUS_SESSION_BUS_ADDRESS.
namespace quillon {

// Exit status: 0 all well, 1 something is wrong (a terminal's problems, or one that does not
// answer), 2 no session bus, 3 no terminal runs.
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusProblem = 1;
inline constexpr int kStatusNoBus = 2;
inline constexpr int kStatusNotRunning = 3;

int RunStatusCommand(bool json);

}  // namespace quillon
