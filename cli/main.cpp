/*
 * Calls os_init before anything else, then ends through exit_process with run's result.
 */
#include "cli/cli.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    os_init();
    exit_process(run(argc, argv));
}
