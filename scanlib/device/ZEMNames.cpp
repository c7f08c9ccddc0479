// Names of operations, host codes and qualifiers for the trace.
#include <cstdio>

#include "ZEMScanCtrl.h"

namespace {

// Turns the numbers of a host command into readable text for the trace. Two constant tables feed
// the lookups: one is indexed directly by control code, the other is searched by code and
// qualifier together. Each lookup formats its result into its own row of m_szName and returns that
// row, so one trace line can show an operation, a code and a qualifier side by side. The text
// stays valid until the same lookup runs again or InitializeDriver clears the rows.
constexpr const char* kCtrlNames[46] = {
    "NULL", "ZSCC_INITIALIZEDRIVER", "ZSCC_CONNECTSCANNER", "ZSCC_CAPABILITIES", "ZSCC_DEVICE_STATUS",
    "ZSCC_LINE_IMAGE", "ZSCC_BLOCK_IMAGE", "ZSCC_START_SCAN", "ZSCC_STOP_SCAN", nullptr, "ZSCC_FW_CODE",
    "ZSCC_SCAN_PARAM", "ZSCC_TEST_OPTIONS", "ZSCC_DEBUG_OPTIONS", "ZSCC_GAMMA_TABLE", "ZSCC_RGB_MATRIX",
    "ZSCC_CONVOLUTION", "ZSCC_CALIB_PARAM", "ZSCC_NVRAM", "ZSCC_MOTOR_SETTING", "ZSCC_MOTOR_MOVE",
    "ZSCC_SHADING_DATA", "ZSCC_LAMP_STATE", "ZSCC_REFRESH_SETTING", "ZSCC_PICK_MEDIA", "ZSCC_EJECT_MEDIA",
    "ZSCC_LOOP_PAPER_FEED", "ZSCC_STOP_PAPER_FEED", "ZSCC_RELEASE_SCANNER", "ZSCC_TERMINATE_DRIVER",
    "ZSCC_POLLING_BUTTON", nullptr, "ZSCC_OPEN_BUTTON_THREAD", "ZSCC_CLOSE_BUTTON_THREAD", "ZSCC_DIAGNOSIS_MODE",
    "ZSCC_FACTORY_SHADING", "ZSCC_SHADING_REFRESH", "ZSCC_NVRAM_REFRESH", "ZSCC_DECELERATE",
    "ZSCC_CALIB_IMG_LINE_GAIN", "ZSCC_CALIB_IMG_LINE_OFFSET", "ZSCC_CALIB_IMG_PIXEL_GAIN",
    "ZSCC_CALIB_IMG_PIXEL_OFFSET", "ZSCC_CALIB_IMG_PWM", "ZSCC_CALIB_IMG_PWM", "ZSCC_PANEL_LCD_STRING"};

// The same qualifier value has a different name under different control codes, so both numbers
// form the key: 1 is ZSCD_FW_BOOT under code 10 but ZSCD_LAMP_TURN_ON under code 22.
struct QualifierName {
  BYTE byCode;
  WORD wDTQ;
  const char* pszName;
};
constexpr QualifierName kQualifierNames[] = {
    {3, 1, "ZSCD_CAP_KALVEX"},
    {4, 1, "ZSCD_STATUS_KALVEX"}, {4, 2, "ZSCD_STATUS_LASTERR"}, {4, 3, "ZSCD_STATUS_SENSOR"},
    {5, 1, "ZSCD_8BITS_IMAGE"}, {5, 2, "ZSCD_8BITS_IMAGE_N_STATUS"}, {5, 9, "ZSCD_8BITS_IMAGE_NOVM"},
    {5, 10, "ZSCD_8BITS_IMAGE_N_STATUS_NOVM"}, {5, 0x11, "ZSCD_16BITS_IMAGE"},
    {5, 0x12, "ZSCD_16BITS_IMAGE_N_STATUS"}, {5, 0x19, "ZSCD_16BITS_IMAGE_NOVM"},
    {5, 0x1A, "ZSCD_16BITS_IMAGE_N_STATUS_NOVM"},
    {6, 1, "ZSCD_8BITS_IMAGE"}, {6, 2, "ZSCD_8BITS_IMAGE_N_STATUS"}, {6, 9, "ZSCD_8BITS_IMAGE_NOVM"},
    {6, 10, "ZSCD_8BITS_IMAGE_N_STATUS_NOVM"}, {6, 0x11, "ZSCD_16BITS_IMAGE"},
    {6, 0x12, "ZSCD_16BITS_IMAGE_N_STATUS"}, {6, 0x19, "ZSCD_16BITS_IMAGE_NOVM"},
    {6, 0x1A, "ZSCD_16BITS_IMAGE_N_STATUS_NOVM"},
    {10, 1, "ZSCD_FW_BOOT"}, {10, 2, "ZSCD_FW_PROGRAM"},
    {11, 1, "ZSCD_SCPARAM_WIA"}, {11, 2, "ZSCD_SCPARAM_KALVEX"},
    {12, 1, "ZSCD_TEST_KALVEX"},
    {14, 1, "ZSCD_16x8_GAMMA_RGB"}, {14, 2, "ZSCD_16x8_GAMMA_R"}, {14, 3, "ZSCD_16x8_GAMMA_G"},
    {14, 4, "ZSCD_16x8_GAMMA_B"}, {14, 5, "ZSCD_16x8_GAMMA_GRAY"},
    {15, 1, "ZSCD_MATRIX_3x3"}, {16, 1, "ZSCD_CONVOLUTION_KALVEX"}, {17, 1, "ZSCD_CALIB_KALVEX"},
    {18, 1, "ZSCD_NVRAM_KALVEX"}, {19, 1, "ZSCD_MOTOR_CURVE"}, {19, 2, "ZSCD_MOTOR_DESCRIP"},
    {21, 1, "ZSCD_SHADING_RGB"}, {21, 2, "ZSCD_SHADING_R"}, {21, 3, "ZSCD_SHADING_G"},
    {21, 4, "ZSCD_SHADING_B"}, {21, 5, "ZSCD_SHADING_GRAY"},
    {22, 1, "ZSCD_LAMP_TURN_ON"}, {22, 2, "ZSCD_LAMP_OFF_TIMER"},
};

}  // namespace

const char* CZEMScanCtrl::OpName(BYTE byOP) {
  char* p = m_szName[0];
  switch (byOP) {
    case 0: std::snprintf(p, 256, "NULL"); break;
    case zsc::ZOP_INQUIRY: std::snprintf(p, 256, "ZOP_INQUIRY"); break;
    case zsc::ZOP_COMMAND: std::snprintf(p, 256, "ZOP_COMMAND"); break;
    case zsc::ZOP_READ: std::snprintf(p, 256, "ZOP_READ"); break;
    case zsc::ZOP_WRITE: std::snprintf(p, 256, "ZOP_WRITE"); break;
    default: std::snprintf(p, 256, "No Define(0x%x)", byOP);
  }
  return p;
}

const char* CZEMScanCtrl::CtrlCodeName(BYTE byCode) {
  char* p = m_szName[1];
  // The range test must come first, because the table ends at index 45. Codes 9 and 31 hold null
  // and take the hex form, so 9 prints as "No Define(0x9)" and 46 as "No Define(0x2e)".
  if (byCode < 46 && kCtrlNames[byCode])
    std::snprintf(p, 256, "%s", kCtrlNames[byCode]);
  else
    std::snprintf(p, 256, "No Define(0x%x)", byCode);
  return p;
}

const char* CZEMScanCtrl::DataQualifierName(BYTE byCode, WORD wDTQ) {
  char* p = m_szName[2];
  // Zero is answered before the search, so it reads "NULL" under every code and needs no table
  // row.
  if (wDTQ == 0) {
    std::snprintf(p, 256, "NULL");
    return p;
  }
  for (const QualifierName& q : kQualifierNames)
    if (q.byCode == byCode && q.wDTQ == wDTQ) {
      std::snprintf(p, 256, "%s", q.pszName);
      return p;
    }
  // Shows the qualifier but not the code it was looked up under: code 22 with qualifier 3 gives
  // "No Define(0x3)".
  std::snprintf(p, 256, "No Define(0x%x)", wDTQ);
  return p;
}
