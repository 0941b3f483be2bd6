#pragma once
// Splices a user filter chain between a graph's source and sink and configures the graph.
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
}

namespace velloran {

// Throws EAVError "Parse Graph Failed with Filter %s", "line filter failed" or "config graph failed".
void LinkFilterChain(AVFilterGraph* graph, const std::string& filters, AVFilterContext* source, AVFilterContext* sink);

}  // namespace velloran
