#include "export/pdf_layout.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <utility>

#include "core/base/text.h"
#include "export/pdf_trailer.h"

namespace calvero {

namespace {

constexpr double kLeadFactor = 1.45;
constexpr double kMeasure = kMarginRight - kMarginLeft;  // 484
constexpr double kPageNumberOpacity = 0.8;
constexpr double kHeadingRoom = 44;
constexpr double kLetterheadSize = 9;
constexpr double kLetterheadLead = 11;
constexpr int kLetterheadNameLines = 3;
constexpr double kFooterSize = 8.5;
constexpr char kEllipsis[] = "\u2026";
constexpr char kReplacementMark[] = "\uFFFD";

// The families of each face, in the order fonts are tried for a character.
// Liberation keeps the metrics of Times and Helvetica; the Noto families
// cover the other scripts in a matching style; fontconfig goes on past the
// list for anything still missing.
constexpr const char* kSerifFamilies =
    "Liberation Serif,Noto Serif,Noto Naskh Arabic,Noto Serif Hebrew,Noto Serif CJK SC,DejaVu Serif,serif";
constexpr const char* kSansFamilies =
    "Liberation Sans,Noto Sans,Noto Sans Arabic,Noto Sans Hebrew,Noto Sans CJK SC,DejaVu Sans,sans-serif";

template <class T>
struct GObjectUnref {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref<PangoLayout>>;

double fromPango(int units) { return static_cast<double>(units) / PANGO_SCALE; }

// Numbers for Cairo's attribute strings, the same in every locale.
std::string number(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  return ec == std::errc() ? std::string(buf, end) : "0";
}

// The shaping and measuring context of one thread: Pango's font maps and
// contexts are not shared between threads, and the default font map is
// already one per thread, so fonts are looked up once per thread.
class TextEngine {
 public:
  TextEngine() {
    context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
    // Outlines exactly as designed: no hinting, no rounding of positions,
    // so that what is measured is what the PDF draws at any zoom.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context_, FALSE);
    pango_context_set_language(context_, pango_language_from_string("en-us"));
    for (PdfFont font : {PdfFont::kTimesRoman, PdfFont::kTimesBold, PdfFont::kTimesItalic,
                         PdfFont::kHelvetica}) {
      PangoFontDescription* d = pango_font_description_new();
      pango_font_description_set_family(d, font == PdfFont::kHelvetica ? kSansFamilies : kSerifFamilies);
      pango_font_description_set_weight(d, font == PdfFont::kTimesBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
      pango_font_description_set_style(d, font == PdfFont::kTimesItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
      fonts_[static_cast<size_t>(font)] = d;
    }
  }
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;
  ~TextEngine() {
    for (PangoFontDescription* d : fonts_) pango_font_description_free(d);
    g_object_unref(context_);
  }

  // A one-line layout of `text` (no wrapping: the lines are ours).
  LayoutPtr layout(std::string_view text, PdfFont font, double size) {
    LayoutPtr layout(pango_layout_new(context_));
    PangoFontDescription* d = pango_font_description_copy_static(fonts_[static_cast<size_t>(font)]);
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), d);
    pango_font_description_free(d);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    return layout;
  }

  double width(std::string_view text, PdfFont font, double size) {
    if (text.empty()) return 0;
    LayoutPtr l = layout(text, font, size);
    PangoRectangle logical;
    pango_layout_get_extents(l.get(), nullptr, &logical);
    return fromPango(logical.width);
  }

  // Widths of a space and of the replacement mark, which every wrap needs.
  struct Metrics {
    double space = 0;
    double mark = 0;
  };
  const Metrics& metrics(PdfFont font, double size) {
    auto key = std::make_pair(static_cast<int>(font), size);
    auto found = metrics_.find(key);
    if (found != metrics_.end()) return found->second;
    Metrics m{width(" ", font, size), width(kReplacementMark, font, size)};
    if (metrics_.size() > 256) metrics_.clear();
    return metrics_.emplace(key, m).first->second;
  }

 private:
  PangoContext* context_ = nullptr;
  std::array<PangoFontDescription*, 4> fonts_{};
  std::map<std::pair<int, double>, Metrics> metrics_;
};

TextEngine& engine() {
  thread_local TextEngine e;
  return e;
}

// White space and control characters: they separate words and are never
// drawn. The line feed is the one that ends a paragraph.
bool isBlank(char32_t cp) {
  return text::isJsSpace(cp) || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// One paragraph (no line feed; its blanks already spaces) as Pango shapes
// it on a single line: per byte, the advance of the cluster that starts
// there (zero inside a cluster), which clusters have no glyph in any font,
// and running sums, so that any run of whole clusters measures in O(1).
class MeasuredText {
 public:
  MeasuredText(std::string_view text, PdfFont font, double size)
      : text_(text), starts_(text.size() + 1, 0), missing_(text.size(), 0), sum_(text.size() + 1, 0) {
    starts_[text.size()] = 1;
    std::vector<double> advance(text.size(), 0);
    if (!text.empty()) {
      LayoutPtr layout = engine().layout(text, font, size);
      for (GSList* l = pango_layout_get_lines_readonly(layout.get()); l; l = l->next) {
        const auto* line = static_cast<PangoLayoutLine*>(l->data);
        for (GSList* r = line->runs; r; r = r->next) addRun(*static_cast<PangoGlyphItem*>(r->data), advance);
      }
    }
    // Every byte of a cluster without a glyph is marked, so that drawing
    // skips the whole cluster.
    for (size_t i = 0; any_missing_ && i < text.size(); ++i) {
      if (missing_[i] && starts_[i]) {
        for (size_t k = i + 1; k < text.size() && !starts_[k]; ++k) missing_[k] = 1;
      }
    }
    const double mark = any_missing_ ? engine().metrics(font, size).mark : 0;
    for (size_t i = 0; i < text.size(); ++i) {
      // A cluster without a glyph is drawn as one replacement mark.
      const double a = missing_[i] ? (starts_[i] ? mark : 0) : advance[i];
      sum_[i + 1] = sum_[i] + a;
    }
  }

  double width(size_t begin, size_t end) const { return sum_[end] - sum_[begin]; }
  bool clusterStart(size_t i) const { return starts_[i] != 0; }
  bool anyMissing() const { return any_missing_; }

  // The bytes [begin, end) as drawn: each cluster without a glyph becomes
  // the replacement mark.
  void appendDrawn(std::string& out, size_t begin, size_t end) const {
    if (!any_missing_) {
      out.append(text_.substr(begin, end - begin));
      return;
    }
    for (size_t i = begin; i < end;) {
      if (!missing_[i]) {
        out += text_[i++];
        continue;
      }
      out += kReplacementMark;
      ++i;
      while (i < end && !starts_[i]) ++i;
    }
  }

 private:
  void addRun(const PangoGlyphItem& run, std::vector<double>& advance) {
    const PangoGlyphString& glyphs = *run.glyphs;
    for (int g = 0; g < glyphs.num_glyphs; ++g) {
      const size_t at = static_cast<size_t>(run.item->offset + glyphs.log_clusters[g]);
      if (at >= advance.size()) continue;
      starts_[at] = 1;
      advance[at] += fromPango(glyphs.glyphs[g].geometry.width);
      if (glyphs.glyphs[g].glyph & PANGO_GLYPH_UNKNOWN_FLAG) {
        any_missing_ = true;
        missing_[at] = 1;
      }
    }
  }

  std::string_view text_;
  std::vector<uint8_t> starts_;   // 1 where a cluster starts; also at the end
  std::vector<uint8_t> missing_;  // 1 on every byte of a cluster without a glyph
  std::vector<double> sum_;       // sum_[i]: advance of bytes [0, i)
  bool any_missing_ = false;
};

// A piece of the source placed on a line: bytes [src, src_end) of the text
// given to the wrap, drawn from byte `dst` of the line's text.
struct Piece {
  size_t src = 0;
  size_t src_end = 0;
  size_t dst = 0;
};

struct WrappedLine {
  std::string text;
  std::vector<Piece> pieces;
  double width = 0;
  bool has_mark = false;  // holds a replacement mark
};

// Where a word wider than the line may break: after a slash or a hyphen,
// before a full stop or an at sign (so "claims.example.com/portal" breaks
// as "claims" | ".example" | ".com/" | "portal").
bool preferredBreak(std::string_view word_text, size_t at) {
  if (at == 0 || at >= word_text.size()) return false;
  const char before = word_text[at - 1];
  const char here = word_text[at];
  return before == '/' || before == '-' || here == '.' || here == '@';
}

// Greedy lines of one paragraph (blanks already spaces), `base` being the
// paragraph's offset in the text given to the wrap.
class ParagraphWrap {
 public:
  ParagraphWrap(std::string_view paragraph, size_t base, PdfFont font, double size, double width,
                std::vector<WrappedLine>& out)
      : p_(paragraph),
        base_(base),
        m_(paragraph, font, size),
        space_(engine().metrics(font, size).space),
        width_(width),
        out_(out) {}

  void run() {
    size_t pos = 0;
    while (pos < p_.size()) {
      if (p_[pos] == ' ') {
        ++pos;
        continue;
      }
      const size_t start = pos;
      while (pos < p_.size() && p_[pos] != ' ') ++pos;
      addWord(start, pos);
    }
    emit();  // an empty paragraph still gives one (empty) line
  }

 private:
  void addWord(size_t begin, size_t end) {
    const double w = m_.width(begin, end);
    if (w > width_ + 1e-9) {
      breakWord(begin, end);
      return;
    }
    const double candidate = pieces_.empty() ? w : line_width_ + space_ + w;
    if (candidate > width_ + 1e-9 && !pieces_.empty()) {
      emit();
      pieces_.push_back({begin, end, 0});
      line_width_ = w;
    } else {
      pieces_.push_back({begin, end, 0});
      line_width_ = candidate;
    }
  }

  // A word wider than the line: whole lines of it, each cut at the last
  // preferred place that fits, else at the last cluster that fits (at least
  // one cluster per line); the rest starts the next line.
  void breakWord(size_t begin, size_t end) {
    if (!pieces_.empty()) emit();
    size_t pos = begin;
    while (m_.width(pos, end) > width_ + 1e-9) {
      size_t fit = pos;
      size_t preferred = pos;
      for (size_t q = pos + 1; q < end; ++q) {
        if (!m_.clusterStart(q)) continue;
        if (m_.width(pos, q) > width_ + 1e-9) break;
        fit = q;
        if (preferredBreak(p_, q)) preferred = q;
      }
      if (fit == pos) {  // one cluster wider than the line stands alone
        fit = pos + 1;
        while (fit < end && !m_.clusterStart(fit)) ++fit;
      }
      const size_t cut = preferred > pos ? preferred : fit;
      pieces_.push_back({pos, cut, 0});
      line_width_ = m_.width(pos, cut);
      emit();
      pos = cut;
    }
    pieces_.push_back({pos, end, 0});
    line_width_ = m_.width(pos, end);
  }

  void emit() {
    WrappedLine line;
    for (Piece piece : pieces_) {
      if (!line.text.empty()) line.text += ' ';
      const size_t dst = line.text.size();
      m_.appendDrawn(line.text, piece.src, piece.src_end);
      line.pieces.push_back({base_ + piece.src, base_ + piece.src_end, dst});
    }
    line.width = line_width_;
    line.has_mark = m_.anyMissing() && line.text.find(kReplacementMark) != std::string::npos;
    out_.push_back(std::move(line));
    pieces_.clear();
    line_width_ = 0;
  }

  std::string_view p_;
  size_t base_;
  MeasuredText m_;
  double space_;
  double width_;
  std::vector<WrappedLine>& out_;
  std::vector<Piece> pieces_;
  double line_width_ = 0;
};

// The lines of a text that pageText has already cleaned.
std::vector<WrappedLine> wrapLines(std::string_view page_text, PdfFont font, double size, double width,
                                   size_t max_lines = std::numeric_limits<size_t>::max()) {
  std::vector<WrappedLine> lines;
  size_t start = 0;
  while (lines.size() < max_lines) {
    const size_t end = std::min(page_text.find('\n', start), page_text.size());
    ParagraphWrap(page_text.substr(start, end - start), start, font, size, width, lines).run();
    if (end == page_text.size()) break;
    start = end + 1;
  }
  if (lines.size() > max_lines) lines.resize(max_lines);
  return lines;
}

bool validSize(double size) { return std::isfinite(size) && size > 0 && size < 1000; }

}  // namespace

// The pages of a document as lists of drawing steps. Cairo writes a page
// only once it is complete, but the footer names the final page count, so
// the steps are kept and replayed into the PDF surface by finish().
class PdfDocument {
 public:
  // One drawing step; which fields count depends on its kind.
  struct Step {
    enum class Kind { kText, kLine, kBox, kLink, kDest };
    Kind kind = Kind::kText;
    LayoutPtr layout;       // kText: one line, its baseline's left end at (x, y)
    double x = 0, y = 0;    // kText, kDest: the point; kLine: the start; kBox, kLink: the lower-left corner
    double x2 = 0, y2 = 0;  // kLine: the end; kBox, kLink: the width and height
    double width = 0;       // kLine: the stroke
    double alpha = 1;       // kText
    PdfColor color;
    int block = 0;          // kText: its paragraph or heading; 0 for the page's furniture
    bool heading = false;   // kText
    std::string name;       // kLink: the destination; kDest: its name
  };

  struct OutlineEntry {
    int page;
    double y;
    std::string title;
  };

  PdfDocument(std::string title, int64_t built_at_ms) : title_(std::move(title)), built_at_ms_(built_at_ms) {
    addPage();
  }

  bool ok() const { return error_.empty(); }
  void fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
  }

  void addPage() {
    pages_.emplace_back();
    current_ = pages_.size() - 1;
  }
  int pageCount() const { return static_cast<int>(pages_.size()); }
  int currentPage() const { return static_cast<int>(current_) + 1; }
  void select(size_t page) { current_ = page; }
  void add(Step step) { pages_[current_].push_back(std::move(step)); }
  int newBlock() { return ++blocks_; }
  void addOutline(double y, std::string title) { outline_.push_back({currentPage(), y, std::move(title)}); }
  void noteMark() { marks_drawn_ = true; }
  bool marksDrawn() const { return marks_drawn_; }
  std::vector<PlacedLine>& placed() { return placed_; }

  Result<Bytes> finish();

 private:
  static cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<Bytes*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
  }

  void replayPage(cairo_t* cr, const std::vector<Step>& steps);

  std::string title_;
  int64_t built_at_ms_;
  std::vector<std::vector<Step>> pages_;
  size_t current_ = 0;
  int blocks_ = 0;
  std::vector<OutlineEntry> outline_;
  std::vector<PlacedLine> placed_;
  bool marks_drawn_ = false;
  std::string error_;
};

namespace {

double cairoY(double y) { return kPageHeight - y; }

// Structure tags make the file a tagged PDF: headings and paragraphs are
// marked as such for screen readers and reflow, and links sit inside them.
class TagState {
 public:
  explicit TagState(cairo_t* cr) : cr_(cr) {}
  void enter(int block, bool heading) {
    if (block == open_) return;
    leave();
    if (block == 0) return;
    role_ = heading ? "H1" : "P";
    cairo_tag_begin(cr_, role_, "");
    open_ = block;
  }
  void leave() {
    if (open_ != 0) cairo_tag_end(cr_, role_);
    open_ = 0;
  }

 private:
  cairo_t* cr_;
  int open_ = 0;
  const char* role_ = "P";
};

std::string pdfDate(int64_t millis) {
  using namespace std::chrono;
  const sys_time<milliseconds> t{milliseconds{millis}};
  const sys_days day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{floor<seconds>(t - day)};
  char buf[32];
  std::snprintf(buf, sizeof buf, "D:%04d%02u%02u%02lld%02lld%02lldZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long long>(hms.hours().count()), static_cast<long long>(hms.minutes().count()),
                static_cast<long long>(hms.seconds().count()));
  return buf;
}

}  // namespace

void PdfDocument::replayPage(cairo_t* cr, const std::vector<Step>& steps) {
  TagState tags(cr);
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::Kind::kText:
        tags.enter(step.block, step.heading);
        cairo_set_source_rgba(cr, step.color.r, step.color.g, step.color.b, step.alpha);
        cairo_move_to(cr, step.x, cairoY(step.y));
        pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(step.layout.get(), 0));
        break;
      case Step::Kind::kLine:
        cairo_set_source_rgb(cr, step.color.r, step.color.g, step.color.b);
        cairo_set_line_width(cr, step.width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_move_to(cr, step.x, cairoY(step.y));
        cairo_line_to(cr, step.x2, cairoY(step.y2));
        cairo_stroke(cr);
        break;
      case Step::Kind::kBox:
        cairo_set_source_rgb(cr, step.color.r, step.color.g, step.color.b);
        cairo_rectangle(cr, step.x, cairoY(step.y + step.y2), step.x2, step.y2);
        cairo_fill(cr);
        break;
      case Step::Kind::kLink: {
        const std::string attributes = "dest='" + step.name + "' rect=[" + number(step.x) + " " +
                                       number(cairoY(step.y + step.y2)) + " " + number(step.x2) + " " +
                                       number(step.y2) + "]";
        cairo_tag_begin(cr, CAIRO_TAG_LINK, attributes.c_str());
        cairo_tag_end(cr, CAIRO_TAG_LINK);
        break;
      }
      case Step::Kind::kDest: {
        const std::string attributes =
            "name='" + step.name + "' x=" + number(step.x) + " y=" + number(cairoY(step.y));
        cairo_tag_begin(cr, CAIRO_TAG_DEST, attributes.c_str());
        cairo_tag_end(cr, CAIRO_TAG_DEST);
        break;
      }
    }
  }
  tags.leave();
}

Result<Bytes> PdfDocument::finish() {
  if (!ok()) return makeError(ErrorCode::kInternal, "the PDF writer failed: " + error_);
  Bytes out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(&PdfDocument::append, &out, kPageWidth, kPageHeight);
  // The information Cairo writes is replaced below; this is what stays
  // should that ever not be possible.
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, text::sanitizeUtf8(title_).c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Calvero");
  cairo_t* cr = cairo_create(surface);
  cairo_tag_begin(cr, "Document", "");
  for (const auto& steps : pages_) {
    replayPage(cr, steps);
    cairo_show_page(cr);
  }
  cairo_tag_end(cr, "Document");
  for (const OutlineEntry& entry : outline_) {
    const std::string link = "page=" + std::to_string(entry.page) + " pos=[" + number(kMarginLeft) + " " +
                             number(cairoY(entry.y)) + "]";
    cairo_pdf_surface_add_outline(surface, CAIRO_PDF_OUTLINE_ROOT, text::sanitizeUtf8(entry.title).c_str(),
                                  link.c_str(), static_cast<cairo_pdf_outline_flags_t>(0));
  }
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = drawn != CAIRO_STATUS_SUCCESS ? drawn : cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    return makeError(ErrorCode::kInternal, std::string("the PDF writer failed: ") + cairo_status_to_string(status));
  }
  PdfInformation info;
  info.title = title_;
  info.producer = "Calvero \u00B7 Powered by Veltrix";
  info.creator = "Calvero";
  info.date = pdfDate(built_at_ms_);
  info.language = "en-US";
  return rewriteInformation(std::move(out), info);
}

LayoutState::LayoutState() = default;
LayoutState::~LayoutState() = default;
LayoutState::LayoutState(LayoutState&&) noexcept = default;
LayoutState& LayoutState::operator=(LayoutState&&) noexcept = default;

namespace {

bool usable(const LayoutState& state) { return state.document && state.document->ok(); }

// Draws one line (already wrapped) with the left end of its baseline at
// (x, baseline) and returns its layout's width.
double showLine(LayoutState& state, std::string_view line, PdfFont font, double size, PdfColor color, double x,
                double baseline, int block = 0, bool heading = false, double alpha = 1) {
  PdfDocument& d = *state.document;
  LayoutPtr layout = engine().layout(line, font, size);
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  const double width = fromPango(logical.width);
  d.placed().push_back({d.currentPage(), baseline, x, width, std::string(line), heading, block == 0});
  PdfDocument::Step step;
  step.kind = PdfDocument::Step::Kind::kText;
  step.layout = std::move(layout);
  step.x = x;
  step.y = baseline;
  step.color = color;
  step.alpha = alpha;
  step.block = block;
  step.heading = heading;
  d.add(std::move(step));
  return width;
}

// Draws one line so that it ends at x `right`.
void showLineRight(LayoutState& state, std::string_view line, PdfFont font, double size, PdfColor color,
                   double right, double baseline, double alpha = 1) {
  showLine(state, line, font, size, color, right - textWidth(line, font, size), baseline, 0, false, alpha);
}

void drawRule(LayoutState& state, double x1, double y1, double x2, double y2, double width, PdfColor color) {
  PdfDocument::Step step;
  step.kind = PdfDocument::Step::Kind::kLine;
  step.x = x1;
  step.y = y1;
  step.x2 = x2;
  step.y2 = y2;
  step.width = width;
  step.color = color;
  state.document->add(std::move(step));
}

// Before placing anything of height h: a new page when it would end below
// the bottom limit.
void makeRoom(LayoutState& state, double h) {
  if (state.y - h < kBottomLimit) {
    state.document->addPage();
    state.y = kTextTop;
  }
}

// The link rectangles of `links` that fall on `line`, drawn at x with its
// baseline at `baseline`.
void addLinks(LayoutState& state, const WrappedLine& line, const std::vector<TextLink>& links, PdfFont font,
              double size, double x, double baseline) {
  LayoutPtr layout;
  for (const TextLink& link : links) {
    for (const Piece& piece : line.pieces) {
      if (link.begin < piece.src || link.end > piece.src_end || link.begin >= link.end) continue;
      if (!layout) layout = engine().layout(line.text, font, size);
      PangoRectangle a, b;
      pango_layout_index_to_pos(layout.get(), static_cast<int>(piece.dst + (link.begin - piece.src)), &a);
      pango_layout_index_to_pos(layout.get(), static_cast<int>(piece.dst + (link.end - piece.src) - 1), &b);
      const double left = fromPango(std::min({a.x, a.x + a.width, b.x, b.x + b.width}));
      const double right = fromPango(std::max({a.x, a.x + a.width, b.x, b.x + b.width}));
      PdfDocument::Step step;
      step.kind = PdfDocument::Step::Kind::kLink;
      step.x = x + left;
      step.y = baseline - 0.25 * size;
      step.x2 = right - left;
      step.y2 = 1.2 * size;
      step.name = link.dest;
      state.document->add(std::move(step));
    }
  }
}

}  // namespace

std::string pageText(std::string_view input) {
  const std::string clean = text::sanitizeUtf8(input);
  std::string out;
  out.reserve(clean.size());
  for (size_t pos = 0; pos < clean.size();) {
    size_t len = 0;
    const char32_t cp = text::decodeAt(clean, pos, &len);
    len = std::max<size_t>(len, 1);
    if (cp != '\n' && isBlank(cp)) {
      out.append(len, ' ');  // as many bytes as it had, so offsets stay put
    } else {
      out.append(clean, pos, len);
    }
    pos += len;
  }
  return out;
}

namespace {

// One line as shown: like pageText, but each blank is one space, whatever
// its length in bytes.
std::string lineText(std::string_view input) {
  const std::string clean = text::sanitizeUtf8(input);
  std::string out;
  out.reserve(clean.size());
  for (size_t pos = 0; pos < clean.size();) {
    size_t len = 0;
    const char32_t cp = text::decodeAt(clean, pos, &len);
    len = std::max<size_t>(len, 1);
    if (isBlank(cp)) {
      out += ' ';
    } else {
      out.append(clean, pos, len);
    }
    pos += len;
  }
  return out;
}

}  // namespace

std::vector<std::string> wrapText(std::string_view text, PdfFont font, double size, double width) {
  std::vector<std::string> out;
  for (WrappedLine& line : wrapLines(pageText(text), font, size, width)) out.push_back(std::move(line.text));
  return out;
}

double textWidth(std::string_view text, PdfFont font, double size) {
  if (!validSize(size)) return 0;
  return engine().width(lineText(text), font, size);
}

std::string shortenToWidth(std::string_view input, PdfFont font, double size, double width) {
  const std::string page_text = lineText(input);
  if (!validSize(size) || engine().width(page_text, font, size) <= width + 1e-9) return page_text;
  const MeasuredText m(page_text, font, size);
  const double ellipsis = engine().width(kEllipsis, font, size);
  size_t cut = 0;
  for (size_t q = 1; q <= page_text.size(); ++q) {
    if (!m.clusterStart(q)) continue;
    if (m.width(0, q) + ellipsis > width + 1e-9) break;
    cut = q;
  }
  while (cut > 0 && page_text[cut - 1] == ' ') --cut;
  std::string out;
  m.appendDrawn(out, 0, cut);
  return out + kEllipsis;
}

bool canShowAll(std::string_view text, PdfFont font) {
  const std::string page_text = pageText(text);
  for (std::string_view paragraph : text::split(page_text, '\n')) {
    if (MeasuredText(paragraph, font, 10).anyMissing()) return false;
  }
  return true;
}

double openingHeight(std::string_view text, const ParagraphOptions& options, int lines) {
  if (!validSize(options.size) || lines <= 0) return 0;
  const double lead = options.lead.value_or(kLeadFactor * options.size);
  const double width = kMarginRight - (kMarginLeft + options.indent);
  const size_t count = wrapLines(pageText(text), options.font, options.size, width, static_cast<size_t>(lines)).size();
  return lead * static_cast<double>(count);
}

void needRoom(LayoutState& state, double height) {
  if (!usable(state) || height > kTextTop - kBottomLimit) return;
  makeRoom(state, height);
}

LayoutState newDocument(std::string_view foot, bool synthetic, std::string_view title, int64_t built_at_ms) {
  LayoutState state;
  state.document = std::make_unique<PdfDocument>(std::string(title), built_at_ms);
  state.foot = std::string(foot);
  state.synthetic = synthetic;
  state.y = kTextTop;
  return state;
}

void drawMark(LayoutState& state, double x, double y, double size) {
  if (!usable(state)) return;
  const double s = size / 1024;
  // The two strokes meet in a closed corner: the upright runs 42 units below
  // the bar's centre line and the bar starts 42 units left of the upright's.
  drawRule(state, x + 392 * s, y + 800 * s, x + 392 * s, y + 182 * s, 84 * s, kGold);
  drawRule(state, x + 350 * s, y + 224 * s, x + 688 * s, y + 224 * s, 84 * s, kGold);
  PdfDocument::Step box;
  box.kind = PdfDocument::Step::Kind::kBox;
  box.x = x + 716 * s;
  box.y = y + 182 * s;
  box.x2 = box.y2 = 84 * s;
  box.color = kGold;
  state.document->add(std::move(box));
}

void drawLetterhead(LayoutState& state, std::string_view firm_name, std::string_view label) {
  if (!usable(state)) return;
  constexpr double kBox = kMarginRight - kLetterheadBoxLeft;
  drawMark(state, 58, 698, 36);
  showLine(state, "Calvero", PdfFont::kTimesRoman, 15, kInk, 94, 710);
  // A long firm name wraps onto lines that grow upwards, so the label and
  // the rule keep their places; past three lines the last is shortened.
  std::vector<WrappedLine> lines = wrapLines(pageText(firm_name), PdfFont::kHelvetica, kLetterheadSize, kBox);
  if (lines.size() > static_cast<size_t>(kLetterheadNameLines)) {
    const size_t last = kLetterheadNameLines - 1;
    std::string rest = lines[last].text;
    for (size_t i = last + 1; i < lines.size(); ++i) rest += " " + lines[i].text;
    lines.resize(kLetterheadNameLines);
    lines[last].text = shortenToWidth(rest, PdfFont::kHelvetica, kLetterheadSize, kBox);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const double baseline = 718 + kLetterheadLead * static_cast<double>(lines.size() - 1 - i);
    showLineRight(state, lines[i].text, PdfFont::kHelvetica, kLetterheadSize, kInk3, kMarginRight, baseline);
  }
  showLineRight(state, shortenToWidth(label, PdfFont::kHelvetica, kLetterheadSize, kBox), PdfFont::kHelvetica,
                kLetterheadSize, kInk3, kMarginRight, 705);
  state.y = 684;
  drawRule(state, kMarginLeft, 684, kMarginRight, 684, 0.8, kGold);
  state.y -= 26;
}

void drawParagraph(LayoutState& state, std::string_view text, const ParagraphOptions& options,
                   const ParagraphMarks& marks) {
  if (!usable(state)) return;
  if (!validSize(options.size)) {
    state.document->fail("a font size of " + number(options.size) + " points");
    return;
  }
  PdfDocument& d = *state.document;
  const double x = kMarginLeft + options.indent;
  const double lead = options.lead.value_or(kLeadFactor * options.size);
  const int block = d.newBlock();
  bool first = true;
  for (const WrappedLine& line : wrapLines(pageText(text), options.font, options.size, kMarginRight - x)) {
    makeRoom(state, lead);
    const double baseline = state.y - options.size;
    if (first) {
      if (!marks.anchor.empty()) {
        PdfDocument::Step dest;
        dest.kind = PdfDocument::Step::Kind::kDest;
        dest.x = x;
        dest.y = state.y;
        dest.name = marks.anchor;
        d.add(std::move(dest));
      }
      if (marks.outline) d.addOutline(state.y, pageText(text));
      first = false;
    }
    showLine(state, line.text, options.font, options.size, options.color, x, baseline, block);
    if (line.has_mark) d.noteMark();
    if (!marks.links.empty()) addLinks(state, line, marks.links, options.font, options.size, x, baseline);
    state.y -= lead;
  }
  state.y -= options.gap;
}

void drawHeading(LayoutState& state, std::string_view text, double keep) {
  if (!usable(state)) return;
  if (kHeadingRoom + keep <= kTextTop - kBottomLimit) {
    makeRoom(state, kHeadingRoom + keep);
  } else {
    makeRoom(state, kHeadingRoom);
  }
  state.y -= 10;
  const std::string line = shortenToWidth(text, PdfFont::kTimesRoman, 15, kMeasure);
  state.document->addOutline(state.y, line);
  showLine(state, line, PdfFont::kTimesRoman, 15, kInk, kMarginLeft, state.y - 15, state.document->newBlock(), true);
  state.y -= 22;
  drawRule(state, kMarginLeft, state.y, kMarginRight, state.y, 0.6, kRuleColor);
  state.y -= 10;
}

int pageCount(const LayoutState& state) { return state.document ? state.document->pageCount() : 0; }

const std::vector<PlacedLine>& placedLines(const LayoutState& state) {
  static const std::vector<PlacedLine> kNone;
  return state.document ? state.document->placed() : kNone;
}

Result<Bytes> finishDocument(LayoutState& state) {
  if (!state.document) return makeError(ErrorCode::kInternal, "the PDF document was not created");
  PdfDocument& d = *state.document;
  if (!d.ok()) return d.finish();
  if (d.marksDrawn() && !state.unshown_note.empty()) {
    ParagraphOptions note;
    note.font = PdfFont::kHelvetica;
    note.size = 9.5;
    note.color = kInk3;
    drawParagraph(state, state.unshown_note, note);
  }
  // Only the foot itself is shortened: the synthetic mark and the page
  // numbers always show.
  const std::string foot = lineText(state.foot);
  const std::string synthetic = state.synthetic ? " \u00B7 Synthetic records" : "";
  const int count = d.pageCount();
  for (int i = 0; i < count; ++i) {
    d.select(static_cast<size_t>(i));
    const std::string numbers = std::to_string(i + 1) + " of " + std::to_string(count);
    const std::string right = state.numbers_left ? "Powered by Veltrix" : "Powered by Veltrix \u00B7 " + numbers;
    const std::string tail = synthetic + (state.numbers_left ? " \u00B7 " + numbers : "");
    const double right_width = textWidth(right, PdfFont::kHelvetica, kFooterSize);
    const double room = kMarginRight - right_width - kFooterGap - kMarginLeft -
                        textWidth(tail, PdfFont::kHelvetica, kFooterSize);
    drawRule(state, kMarginLeft, kFooterRuleY, kMarginRight, kFooterRuleY, 0.5, kRuleColor);
    showLine(state, shortenToWidth(foot, PdfFont::kHelvetica, kFooterSize, room) + tail, PdfFont::kHelvetica,
             kFooterSize, kInk3, kMarginLeft, kFooterBaseline);
    showLine(state, right, PdfFont::kHelvetica, kFooterSize, kInk3, kMarginRight - right_width, kFooterBaseline, 0,
             false, kPageNumberOpacity);
  }
  d.select(static_cast<size_t>(count - 1));
  return d.finish();
}

}  // namespace calvero
