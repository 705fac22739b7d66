#pragma once

class QLineEdit;
class QWidget;

namespace corvane {

// The search field of the register: search icon in front, white, rounded 10, no border.
QLineEdit *registerSearchField(QWidget *parent);

} // namespace corvane
