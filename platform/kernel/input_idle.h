// Input idle: how a started program tells the program that started it that
// its first thread waits for input, and which programs have a message loop.
#pragma once

#include <filesystem>

namespace lumora {

// Called by the message waits (GetMessage, MsgWaitForMultipleObjects) before
// they block: on the process's first thread, the first call tells the
// starting process, when it listens, that this program is idle for input.
void NoteWaitingForInput();

// Whether the program file has a message loop, as Windows tells a windowed
// program from a console one: it calls a function that waits for messages or
// runs a modal loop (GetMessage, WaitMessage, MsgWaitForMultipleObjects, the
// dialog boxes and message boxes, the framework's AfxWinMain, Run and
// DoModal). A file that cannot be read counts as having none.
bool HasMessageLoop(const std::filesystem::path& program);

}  // namespace lumora
