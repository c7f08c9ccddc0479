// Named pipes "\\.\pipe\NAME": a server end made with CreateNamedPipeA, a
// client end opened with CreateFileA; ReadFile, WriteFile, FlushFileBuffers,
// GetOverlappedResult and CloseHandle work on both (win/files.h). A name has
// one instance at a time. Only processes of the same user reach a pipe.
#pragma once

#include "win/errors.h"
#include "win/files.h"
#include "win/types.h"

constexpr DWORD PIPE_ACCESS_INBOUND = 0x00000001;
constexpr DWORD PIPE_ACCESS_OUTBOUND = 0x00000002;
constexpr DWORD PIPE_ACCESS_DUPLEX = 0x00000003;
constexpr DWORD FILE_FLAG_FIRST_PIPE_INSTANCE = 0x00080000;

constexpr DWORD PIPE_TYPE_BYTE = 0x00000000;
constexpr DWORD PIPE_TYPE_MESSAGE = 0x00000004;
constexpr DWORD PIPE_READMODE_BYTE = 0x00000000;
constexpr DWORD PIPE_READMODE_MESSAGE = 0x00000002;
constexpr DWORD PIPE_WAIT = 0x00000000;
constexpr DWORD PIPE_NOWAIT = 0x00000001;
constexpr DWORD PIPE_UNLIMITED_INSTANCES = 255;

// Makes the server end of "\\.\pipe\NAME" (any case). It listens at once: a
// client may open it before ConnectNamedPipe. With
// FILE_FLAG_FIRST_PIPE_INSTANCE a name that exists fails with
// ERROR_ACCESS_DENIED, without it with ERROR_PIPE_BUSY (one instance per
// name). In message read mode a read gives one message; FILE_FLAG_OVERLAPPED
// lets ConnectNamedPipe and ReadFile complete through an OVERLAPPED.
// INVALID_HANDLE_VALUE on failure.
HANDLE CreateNamedPipeA(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                        DWORD inBufferSize, DWORD defaultTimeOut, LPSECURITY_ATTRIBUTES sa);
// Waits for a client. TRUE once one connected; FALSE with ERROR_PIPE_CONNECTED
// when one is connected already, ERROR_NO_DATA when one connected and closed
// its end (the instance needs DisconnectNamedPipe), and, overlapped,
// ERROR_IO_PENDING: the OVERLAPPED's event is set when a client connects.
BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED ov);
// Ends the connection (unread messages are dropped, a waiting read ends with
// ERROR_PIPE_NOT_CONNECTED); clients get ERROR_PIPE_BUSY until the next
// ConnectNamedPipe.
BOOL DisconnectNamedPipe(HANDLE pipe);
