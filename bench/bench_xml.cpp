// The XML engine on a 10 MB document (UTF-16 bytes): parsing with indexing, and searches.
#include <benchmark/benchmark.h>

#include <string>

#include "toolkit/XMLDocument.h"

namespace {

constexpr std::size_t kDocumentBytes = 10 * 1024 * 1024;

// Groups of items with attributes, escaped text, a comment and an empty element, the way
// settings and play lists are written; the last item of the last group is named "Last".
const VXString& Document() {
  static const VXString text = [] {
    std::u16string units = u"<?xml version=\"1.0\"?>\r\n<root version=\"1.0\">\r\n";
    int group = 0;
    while (units.size() * 2 < kDocumentBytes) {
      units += u"  <group id=\"" + std::u16string(1, static_cast<char16_t>(u'a' + group % 26)) + u"\">\r\n";
      for (int i = 0; i < 20; ++i) {
        units += u"    <Item Name=\"key";
        units += static_cast<char16_t>(u'0' + i % 10);
        units += u"\" type='text'>Tom &amp; Jerry &lt;live&gt; at the Hall, track ";
        units += static_cast<char16_t>(u'0' + i % 10);
        units += u"</Item>\r\n";
      }
      units += u"    <!-- group end --><empty/>\r\n  </group>\r\n";
      ++group;
    }
    units += u"  <group><Last Name=\"last\">end</Last></group>\r\n</root>";
    return VXString(units.data(), static_cast<std::int32_t>(units.size()));
  }();
  return text;
}

void BM_XMLParseAndIndex(benchmark::State& state) {
  const VXString& text = Document();
  for (auto _ : state) {
    XMLDocument doc(text);
    benchmark::DoNotOptimize(doc.GetRecordCount());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.GetLength() * 2);
  state.counters["elements"] = XMLDocument(text).GetRecordCount() - 1;
}
BENCHMARK(BM_XMLParseAndIndex)->Unit(benchmark::kMillisecond);

// A path from the top down to the last element: sibling walks over every group.
void BM_XMLFindElementPath(benchmark::State& state) {
  XMLDocument doc(Document());
  for (auto _ : state) {
    doc.FindElement(u"/root/group[Last]/Last");
    benchmark::DoNotOptimize(doc.GetCurrentPosition());
  }
}
BENCHMARK(BM_XMLFindElementPath)->Unit(benchmark::kMillisecond);

// A document-order search that visits every element before it finds the last one.
void BM_XMLFindElementDeep(benchmark::State& state) {
  XMLDocument doc(Document());
  for (auto _ : state) {
    doc.FindElement(u"/");
    doc.FindElement(u"//Last");
    benchmark::DoNotOptimize(doc.GetCurrentPosition());
  }
}
BENCHMARK(BM_XMLFindElementDeep)->Unit(benchmark::kMillisecond);

// The first item by path, then reading its text and attribute: the XMLFN and settings case.
void BM_XMLFindAndRead(benchmark::State& state) {
  XMLDocument doc(Document());
  for (auto _ : state) {
    doc.FindElement(u"/root/group/Item[3]");
    benchmark::DoNotOptimize(doc.GetText().GetLength() + doc.GetAttribute(u"Name").GetLength());
  }
}
BENCHMARK(BM_XMLFindAndRead);

}  // namespace
