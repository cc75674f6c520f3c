#include "common/ui/DesignPixels.h"

#include <cmath>

namespace zevra {

int Logical(int designPixels) {
    return static_cast<int>(std::lround(designPixels * 0.8));
}

} // namespace zevra
