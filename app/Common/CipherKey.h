#pragma once
// The application's cipher key: 256 upper-case hexadecimal characters, fixed at build time. The
// first 24 characters, taken as their ASCII bytes, are the 3DES key of the profile file; a profile
// file can only be read under the key it was written with.
#include <string_view>

inline constexpr std::string_view kAppCipherKey =
    "25227D1383E67646B481928A287335DD87546D940C6ABFBC8022EB5A1B5CEA56"
    "E5AE4386912BA11DDF6F25D6C954495CDD11B2D26A1C1582F9EA3E447F068D0E"
    "BA44DE48FE133A5FB7A77D41409350B493AB0A4392CCBF1A19D1C24A658A3221"
    "F67FAF1627C402AE0608626CF5B8A6AB7593D5CAF33525193ACF3EF960EC9206";
static_assert(kAppCipherKey.size() == 256);
