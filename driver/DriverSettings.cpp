// The settings record's defaults. Everything not set here stays 0, and the
// applied copy stays all 0 so that the first apply-paper operation on a
// default record always does its work.
#include "driver/DriverSettings.h"

#include <cstring>
#include <string_view>

namespace {
void CopyName(char16_t (&target)[32], std::u16string_view name) {
  name = name.substr(0, 31);
  std::memcpy(target, name.data(), name.size() * sizeof(char16_t));
  target[name.size()] = u'\0';
}
}  // namespace

void InitDefaults(DriverSettings* settings) {
  if (settings == nullptr) return;
  std::memset(settings, 0, sizeof(DriverSettings));

  DEVMODEW& dm = settings->devMode;
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmDriverExtra = kDriverExtra;
  CopyName(dm.dmDeviceName, u"EPS");
  dm.dmSpecVersion = 1;
  dm.dmDriverVersion = 1;
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_POSITION | DM_COPIES;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = 9;  // A4 in the paper list
  dm.dmPaperLength = 2970;
  dm.dmPaperWidth = 2100;
  dm.dmScale = 100;
  dm.dmPrintQuality = 300;
  dm.dmColor = 2;     // colour
  dm.dmDuplex = 1;    // simplex
  dm.dmYResolution = 300;
  dm.dmTTOption = 1;  // TrueType as bitmap

  CopyName(settings->privateName, u"EPS");
  settings->private504 = 256;
  settings->paperNumber = 9;
  settings->paperWidth = 2100;
  settings->paperHeight = 2970;
  settings->marginLeft = 58;
  settings->marginTop = 178;
  settings->marginRight = 58;
  settings->marginBottom = 178;
  settings->backgroundColor = 0x00FFFFFF;
  settings->private560 = 32;
}
