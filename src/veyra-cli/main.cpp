#include "veyra-cli/Cli.hpp"

extern char** environ;

int main(int argc, char** argv) {
    auto context = veyra::cli::CliContext::standard(argc, argv, environ);
    return veyra::cli::run(context);
}
