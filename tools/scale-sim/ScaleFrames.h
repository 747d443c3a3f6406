#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

// Frames of the three serial scale models, as the station's frame rules read them.
namespace scaleframes {

enum class Model { Dahua, Xianbao, Yinxiang };

inline bool modelFromName(const std::string& name, Model& model) {
    if (name == "dahua")
        model = Model::Dahua;
    else if (name == "xianbao")
        model = Model::Xianbao;
    else if (name == "yinxiang")
        model = Model::Yinxiang;
    else
        return false;
    return true;
}

inline std::string frame(Model model, double kg, bool stable) {
    char buf[64];
    switch (model) {
    case Model::Dahua: {
        // Four digits of grams; the frame has no state and no room for more.
        const long grams = std::clamp(std::lround(kg * 1000.0), 0L, 9999L);
        std::snprintf(buf, sizeof buf, "  %04ld\r\n", grams);
        break;
    }
    case Model::Xianbao:
        std::snprintf(buf, sizeof buf, "%c  %06.3fkg\r\n", stable ? 'S' : 'U',
                      std::clamp(kg, -9.999, 99.999));
        break;
    case Model::Yinxiang:
        std::snprintf(buf, sizeof buf, "%c%07.3f\r\n", stable ? 'S' : 'U', std::clamp(kg, -99.999, 999.999));
        break;
    }
    return buf;
}

} // namespace scaleframes
