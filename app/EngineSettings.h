#pragma once
// Engine settings of an installation, from Deployment.ini:
//
//   [Engine]
//   HardwareAcceleration=never | on-demand | always     (default never)
//
// "never" composites pages without the GPU, which draws a page soonest and costs least memory
// on the machines without a strong GPU that counter terminals usually are.
#include <filesystem>
#include <string>

#include "TCefApplication.h"

namespace quillon {

struct TEngineSettings {
  TAccelerationPolicy HardwareAcceleration = TAccelerationPolicy::Never;
  // A line for an installer when a value is not understood (the default is used then).
  std::string Problem;

  static TEngineSettings Load(const std::filesystem::path& deploymentFile);
};

}  // namespace quillon
