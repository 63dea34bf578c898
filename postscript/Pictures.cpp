#include "postscript/Pictures.h"

namespace ps {

void WriteMonoImageOver(OutputContext& context, const CEPSDriver& driver, DevicePoint corner, DevicePoint opposite,
                        std::string_view ink, ImagePlacement placement, std::string_view pixelText) {
  const DevicePoint corners[4] = {corner, {opposite.x, corner.y}, opposite, {corner.x, opposite.y}};
  PagePoint points[4];
  for (int i = 0; i < 4; ++i) driver.DeviceToPoints(corners[i], &points[i].x, &points[i].y);
  placement.origin = points[0];
  WriteMonoImage(context, points, ink, placement, pixelText);
}

}  // namespace ps
