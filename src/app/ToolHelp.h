#pragma once

// What reassign-orders answers on its terminal instead of opening a window.

#include <QString>
#include <QStringList>

#include <optional>

namespace zevra {

// The text for --help (or -h) and --version among the arguments (the first of them wins);
// nullopt when neither is there. Every other argument keeps its meaning as a switch.
std::optional<QString> ToolInfoText(const QStringList& arguments);

// The usage text, ending with a line break.
QString ToolUsageText();

} // namespace zevra
