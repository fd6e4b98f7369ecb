#pragma once

namespace quillborn::ui {

// Every machine draws the controls alike, whatever desktop it runs on: call
// before the first QML engine is made.
void pinControlsStyle();

}  // namespace quillborn::ui
