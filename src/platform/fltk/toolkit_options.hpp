#pragma once

namespace platform::fltk {

// The toolkit's options (focus keys, focus box, drag and drop of text, tooltips, file dialogs)
// take its built-in defaults, before anything asks for one.
void takeToolkitDefaults();

} // namespace platform::fltk
