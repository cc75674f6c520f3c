#include "common/ui/Accessibility.h"

namespace zevra {

void InstallAccessibilitySupport() {}

} // namespace zevra
