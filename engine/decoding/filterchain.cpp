/*
 * Parses a user filter text into the graph between the given source and sink, or links source pad
 * 0 straight to sink pad 0 when the text is blank. It then moves the filters the parse added to
 * the front of the graph's filter array and configures the graph. Every failure is thrown as an
 * EAVError.
 */
#include "filterchain.h"

#include <utility>

#include "averror.h"
#include "avhandles.h"

namespace velloran {

namespace {
// True for an empty or whitespace-only text, which is linked directly instead of being parsed.
bool Blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// In/out descriptors freed together on every path.
struct TInOuts {
  // Both descriptors are freed by their handles on every path, including the throws below.
  PAVFilterInOut Outputs{avfilter_inout_alloc()};
  PAVFilterInOut Inputs{avfilter_inout_alloc()};
};
}  // namespace

void LinkFilterChain(AVFilterGraph* graph, const std::string& filters, AVFilterContext* source, AVFilterContext* sink) {
  const unsigned oldCount = graph->nb_filters;
  if (!Blank(filters)) {
    TInOuts io;
    if (io.Outputs == nullptr || io.Inputs == nullptr)
      throw EAVError(FormatText("Parse Graph Failed with Filter %s", filters.c_str()));
    // The open ends are labelled "in" (source pad 0) and "out" (sink pad 0) so the parsed chain
    // attaches to them.
    io.Outputs->name = av_strdup("in");
    io.Outputs->filter_ctx = source;
    io.Outputs->pad_idx = 0;
    io.Outputs->next = nullptr;
    io.Inputs->name = av_strdup("out");
    io.Inputs->filter_ctx = sink;
    io.Inputs->pad_idx = 0;
    io.Inputs->next = nullptr;
    if (avfilter_graph_parse_ptr(graph, filters.c_str(), Address(io.Inputs), Address(io.Outputs), nullptr) < 0)
      throw EAVError(FormatText("Parse Graph Failed with Filter %s", filters.c_str()));
  } else if (avfilter_link(source, 0, sink, 0) < 0) {
    throw EAVError("line filter failed");
  }
  // The user's filters go first so that they are initialised before ours.
  const unsigned added = graph->nb_filters - oldCount;
  // Example: with filters [S, K, a, b, c], oldCount 2 and added 3, the swaps give [a, b, S, K, c],
  // then [a, b, c, K, S].
  for (unsigned i = 0; i < added; ++i) std::swap(graph->filters[i], graph->filters[i + oldCount]);
  if (avfilter_graph_config(graph, nullptr) < 0) throw EAVError("config graph failed");
}

}  // namespace velloran
