// The usage screen.
#pragma once

// Writes the usage screen to standard output.
void show_usage();
