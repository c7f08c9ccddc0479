// The VRS information stand-in's script and record (standin/script.h), name
// kVRSInfoScript: the REG_SZ values "Model", "Version", "Location",
// "Driver Name" and "Description" answer the methods of that name; a missing
// one makes its method fail with E_FAIL. Record: one line per call, the
// method and its HRESULT.
#pragma once

inline constexpr char kVRSInfoScript[] = "VRSInfo";
// Where set-up would install it.
inline constexpr char kVRSInfoModule[] = "C:\\Program Files\\Kofax\\vrsinfo.dll";
