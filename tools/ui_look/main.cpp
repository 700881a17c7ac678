// pelmoras-ui-look: draws the images of the app's look (tools/ui_look/look.h) into a folder.
#include <cstdio>

#include <CLI/CLI.hpp>

#include "tools/ui_look/look.h"

// Builds the sprite list from the given font and writes it to the output folder; a failed write
// goes to stderr and gives exit code 1.
int main(int argc, char** argv) {
    CLI::App cli{"Draws the images of the app's look (buttons, panels, fields, bars, the logo)."};
    std::string out;
    std::string font;
    cli.add_option("--out", out, "Folder for NAME.png")->required();
    cli.add_option("--font", font, "Font file of the word mark")
        ->required()
        ->check(CLI::ExistingFile);
    // The macro itself returns from main on --help (code 0) or a bad option, so nothing is drawn
    // then.
    CLI11_PARSE(cli, argc, argv);
    auto written = pel::look::writeSprites(pel::look::sprites(font), out);
    if (!written) {
        std::fprintf(stderr, "pelmoras-ui-look: %s\n", written.error().message.c_str());
        return 1;
    }
    return 0;
}
