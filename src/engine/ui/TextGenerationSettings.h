// TextGenerationSettings: everything a text generator lays text out with besides the
// text itself — the font and its size and style, colour, rich-text markup, alignment in a
// rectangle of given extents around a pivot, line spacing, wrapping and truncation, best
// fit, and the scale from layout units to pixels. Text labels build it from their
// properties and rectangle; widgets that lay out text themselves may build their own.
// Plain value; frame thread (it holds a font).
#pragma once

#include <memory>

#include "engine/core/Color.h"
#include "engine/core/Vector.h"
#include "engine/ui/FontStyle.h"
#include "engine/ui/UiTypes.h"

namespace engine {

class Font;

// What happens to text wider than the extents: Wrap breaks lines at spaces and between
// CJK characters (and inside a word longer than a line); Overflow lets lines run on.
enum class HorizontalWrapMode { Wrap = 0, Overflow = 1 };
// What happens to lines below the extents: Truncate drops them (and their characters
// get no quads); Overflow keeps them.
enum class VerticalWrapMode { Truncate = 0, Overflow = 1 };

struct TextGenerationSettings {
    std::shared_ptr<Font> font;
    Color color = Color::White();
    // In layout units; 0 is the font's own size. Drawn at fontSize x scaleFactor pixels.
    int fontSize = 0;
    float lineSpacing = 1.0f;
    bool richText = true;
    // Pixels per layout unit (the canvas scale factor); extents, pivot offsets, sizes of
    // markup and every output position are scaled by it.
    float scaleFactor = 1.0f;
    FontStyle fontStyle = FontStyle::Normal;
    TextAnchor textAnchor = TextAnchor::UpperLeft;
    // Align lines by their glyphs' ink (first glyph's left edge to the last one's right
    // edge; the top line's highest glyph to the bottom line's lowest) instead of by
    // advances and line boxes.
    bool alignByGeometry = false;
    bool resizeTextForBestFit = false;
    int resizeTextMinSize = 10;
    int resizeTextMaxSize = 40;
    // Whether the generator's rectExtents are the text's own bounds (true) or the
    // extents given (false).
    bool updateBounds = false;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    // The rectangle's size in layout units; the text is laid out in it.
    Vector2 generationExtents;
    // Where the origin of the output lies in that rectangle (0..1 on each axis).
    Vector2 pivot;
    // Generate lines below the extents even when truncating (they still count as cut off
    // for characterCountVisible).
    bool generateOutOfBounds = false;

    bool operator==(const TextGenerationSettings& o) const {
        return font == o.font && color == o.color && fontSize == o.fontSize &&
               lineSpacing == o.lineSpacing && richText == o.richText &&
               scaleFactor == o.scaleFactor && fontStyle == o.fontStyle &&
               textAnchor == o.textAnchor && alignByGeometry == o.alignByGeometry &&
               resizeTextForBestFit == o.resizeTextForBestFit &&
               resizeTextMinSize == o.resizeTextMinSize &&
               resizeTextMaxSize == o.resizeTextMaxSize && updateBounds == o.updateBounds &&
               verticalOverflow == o.verticalOverflow &&
               horizontalOverflow == o.horizontalOverflow &&
               generationExtents.x == o.generationExtents.x &&
               generationExtents.y == o.generationExtents.y && pivot.x == o.pivot.x &&
               pivot.y == o.pivot.y && generateOutOfBounds == o.generateOutOfBounds;
    }
};

}  // namespace engine
