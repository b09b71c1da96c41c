/*
 * Reads the compositing policy from the deployment file and turns its text into an enum value,
 * reporting unknown text instead of failing.
 */
#include "EngineSettings.h"

#include "Deployment.h"
#include "ProfileFile.h"

namespace quillon {

TEngineSettings TEngineSettings::Load(const std::filesystem::path& deploymentFile) {
  TEngineSettings settings;
  const std::string value =
      GetPrivateProfileString("Engine", "HardwareAcceleration", "never", deploymentFile);
  // The comparison is exact, letter case included: "Always" reaches the last branch, which keeps
  // the Never default and fills Problem.
  if (value == "never") {
    settings.HardwareAcceleration = TAccelerationPolicy::Never;
  } else if (value == "on-demand") {
    settings.HardwareAcceleration = TAccelerationPolicy::OnDemand;
  } else if (value == "always") {
    settings.HardwareAcceleration = TAccelerationPolicy::Always;
  } else {
    settings.Problem =
        std::string(kDeploymentFileName) +
        ": [Engine] HardwareAcceleration must be never, on-demand or always: " + value;
  }
  return settings;
}

}  // namespace quillon
