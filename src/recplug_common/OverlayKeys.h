// The keys of "Player.ini" that hold the logo and text overlays of
// conversions and snapshots: the program's settings read and write them, the
// converter worker reads them from the settings file it is given. The
// position keys are the settings' only; the worker places both overlays
// itself.
#pragma once

namespace lunoq::overlay {

inline constexpr char kSection[] = "FLITER";
inline constexpr char kEnableLogo[] = "EnableLogoFliter";
inline constexpr char kLogoPath[] = "LogoPath";
inline constexpr char kLogoX[] = "LogoXPos";
inline constexpr char kLogoY[] = "LogoYPos";
inline constexpr char kEnableText[] = "EnableTextFliter";
inline constexpr char kText[] = "TextContext";
inline constexpr char kTextX[] = "TextXPos";
inline constexpr char kTextY[] = "TextYPos";

}  // namespace lunoq::overlay
