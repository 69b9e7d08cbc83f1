// The update description at its size limit: 1 MiB of sibling `update` elements, the one for the connected
// camera last, read for its version the way the updater reads it (parse from the first "<root>", walk the
// children, read the attribute). Expat parsing the same bytes with a handler that finds the same attribute is
// the peer; bytes_per_second counts the description's bytes.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstring>
#include <string>

#include "updater/log/Log.h"
#include "updater/package/UpdateInfo.h"

namespace {

const std::string& description() {
    static const std::string text = [] {
        std::string t = "<?xml version=\"1.0\"?>\n<root>\n";
        const std::string other =
            "<update camera=\"Orvanta T400\"><component id=\"0\" version=\"1.2\" file=\"other.pwad\"/></update>\n";
        const std::string wanted =
            "<update camera=\"Orvanta T209\"><component id=\"0\" version=\"1.6\" file=\"fw.pwad\"/></update>\n";
        const std::string tail = "</root>\n";
        while (t.size() + other.size() + wanted.size() + tail.size() <= kUpdateInfoMaxSize)
            t += other;
        return t + wanted + tail;
    }();
    return text;
}

void BM_UpdateDescription(benchmark::State& state) {
    const std::string& text = description();
    // The reader's messages would go to a log file in the current folder; a version that is found logs nothing.
    char value[kUpdateValueMax + 1];
    for (auto _ : state) {
        const bool found = getComponentFromXmlText(text.data(), text.size(), "Orvanta T209", 0, "version", value,
                                                   sizeof value);
        if (!found || std::strcmp(value, "1.6") != 0)
            state.SkipWithError("the version was not found");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["bytes"] = double(text.size());
}

struct ExpatSearch {
    bool inWanted = false;
    std::string version;
};

void XMLCALL startElement(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto* s = static_cast<ExpatSearch*>(user);
    if (std::strcmp(name, "update") == 0) {
        s->inWanted = false;
        for (int i = 0; attributes[i]; i += 2)
            if (std::strcmp(attributes[i], "camera") == 0 && std::strcmp(attributes[i + 1], "Orvanta T209") == 0)
                s->inWanted = true;
    } else if (s->inWanted && std::strcmp(name, "component") == 0) {
        for (int i = 0; attributes[i]; i += 2)
            if (std::strcmp(attributes[i], "version") == 0)
                s->version = attributes[i + 1];
    }
}

// Peer: expat over the same bytes, finding the same value.
void BM_ExpatSameDescription(benchmark::State& state) {
    const std::string& text = description();
    for (auto _ : state) {
        ExpatSearch s;
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetUserData(p, &s);
        XML_SetStartElementHandler(p, startElement);
        if (XML_Parse(p, text.data(), int(text.size()), 1) != XML_STATUS_OK || s.version != "1.6")
            state.SkipWithError("expat did not find the version");
        XML_ParserFree(p);
        benchmark::DoNotOptimize(s.version.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(BM_UpdateDescription)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatSameDescription)->Unit(benchmark::kMillisecond);

} // namespace
