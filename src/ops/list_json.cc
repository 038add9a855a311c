// The form of a report for scripts: one JSON object per node per line.
#include "ops/list_report.h"

void print_node_json(const json& report) { print_line(report.dump()); }
