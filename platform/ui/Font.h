#pragma once
// A font: family name, point size and weight. Metrics come from the process-wide TextMetrics.
#include <string>

namespace ui {

struct Font {
    std::string name;  // family; empty for the system font
    double pointSize = 17;
    bool bold = false;
    bool italic = false;

    static Font systemFont(double size) { return {"", size, false, false}; }
    static Font boldSystemFont(double size) { return {"", size, true, false}; }
    static Font italicSystemFont(double size) { return {"", size, false, true}; }
    static Font named(const std::string& name, double size) { return {name, size, false, false}; }

    Font withSize(double size) const { return {name, size, bold, italic}; }
    // Height of one line of text in this font.
    double lineHeight() const;
    bool operator==(const Font&) const = default;
};

}  // namespace ui
