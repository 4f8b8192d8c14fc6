// Texts that more than one part of the planner writes: the screen's banner
// and the printed report's heading are the same two lines.
#pragma once

#include <string_view>

namespace planner {

inline constexpr std::string_view kBannerText = "***   MARQUENTIS   ***";
inline constexpr std::string_view kBylineText = "          by Tobrelvanquist";

}  // namespace planner
