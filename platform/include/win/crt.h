// C-library streams and folders on Windows paths, with the Windows C
// runtime's text mode: every "\n" written reaches the file as CR LF, and a
// CR LF read comes back as "\n". The streams are the host's FILE*, so
// fprintf, fgets, fread, fseek, ftell, feof, ferror and fclose work on them;
// in text mode ftell and fseek use byte offsets in the file.
#pragma once

#include <cstdio>

constexpr int _SH_DENYRW = 0x10;
constexpr int _SH_DENYWR = 0x20;
constexpr int _SH_DENYRD = 0x30;
constexpr int _SH_DENYNO = 0x40;

// Opens a Windows path with a C mode ("r", "w", "a", each with "+", and "b"
// for binary or "t" for text, text being the default) and a share flag; a
// conflict with another open of the file fails with EACCES. Null on failure,
// errno set.
FILE* _fsopen(const char* path, const char* mode, int shflag);
// fopen on a Windows path: shared for reading and writing, as the C runtime opens.
FILE* win_fopen(const char* path, const char* mode);
inline FILE* _tfopen(const char* path, const char* mode) { return win_fopen(path, mode); }

// 0 on success, else -1 with errno: EEXIST, ENOENT.
int _mkdir(const char* path);
// 0 on success, else -1 with errno: ENOTEMPTY, ENOENT, ENOTDIR.
int _rmdir(const char* path);
// Deletes a file: 0, else -1 with errno (ENOENT; EACCES for a folder, a
// read-only file or one open elsewhere).
int win_remove(const char* path);
inline int _tremove(const char* path) { return win_remove(path); }
