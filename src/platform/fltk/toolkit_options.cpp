#include "platform/fltk/toolkit_options.hpp"

#include <FL/Fl.H>

// FLTK 1.3 reads its options from preference files when first asked for one and writes those
// files back every time, the machine's under /etc among them when it may (as root): a window
// would change files that are not the program's, and not atomically. So the options are set
// here, to the values FLTK takes without any preference file, and marked as read; FLTK keeps
// them there, and has no other way to be told so.
namespace platform::fltk {
namespace {

void setOptions();

// The options and their "read" mark are FLTK's private members: an explicit instantiation may
// name them.
template <unsigned char* Options, unsigned char* Read> struct ToolkitOptions {
    friend void setOptions() {
        Options[Fl::OPTION_ARROW_FOCUS] = 0;
        Options[Fl::OPTION_VISIBLE_FOCUS] = 1;
        Options[Fl::OPTION_DND_TEXT] = 1;
        Options[Fl::OPTION_SHOW_TOOLTIPS] = 1;
        Options[Fl::OPTION_FNFC_USES_GTK] = 1;
        *Read = 1;
    }
};
template struct ToolkitOptions<Fl::options_, &Fl::options_read_>;

} // namespace

void takeToolkitDefaults() {
    setOptions();
}

} // namespace platform::fltk
