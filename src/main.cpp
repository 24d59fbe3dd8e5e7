/*
 * Entry point: runs orv::bin_main and exits with the status it returns.
 */
#include "shell/app.h"

int main() { return orv::bin_main(); }
