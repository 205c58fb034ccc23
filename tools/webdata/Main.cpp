// Writes the data the web edition's panel is built from, as JSON: the parameter table
// (with the value texts' decimals, as the plug-in's parameters give them), the knob
// table and the panel's layout, colours and texts, and the four factory presets as full
// sets of 24 values, and the Playing page's settings. The page reads only this file, so nothing of it is typed twice.
// usage: tarnovelle-web-data OUTPUT.json
#include "sounds/FactoryLibrary.h"
#include "editor/PanelLayout.h"
#include "editor/PlayingControls.h"
#include "processor/PluginProcessor.h"
#include "processor/StateBlock.h"

#include <cstdio>

namespace
{
    using namespace tarnovelle;

    // A float as the shortest decimal that reads back as the same float: 0.35, not
    // 0.3499999940395355.
    juce::var number (float v) { return juce::String (v).getDoubleValue(); }

    // The bare pointer becomes a juce::var on return, which counts references and so owns the
    // object. The other builders here hand over their objects in the same way.
    juce::var box (panel::Box b)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("x", b.x);
        o->setProperty ("y", b.y);
        o->setProperty ("width", b.width);
        o->setProperty ("height", b.height);
        return o;
    }

    // The colour comes in with alpha in its top byte, while CSS wants it last and as a fraction:
    // 0x80ff0000 becomes rgba(255,0,0,0.502), from 128 / 255.
    juce::String css (std::uint32_t argb)
    {
        const auto c = juce::Colour (argb);
        return "rgba(" + juce::String (c.getRed()) + "," + juce::String (c.getGreen()) + ","
               + juce::String (c.getBlue()) + "," + juce::String (c.getFloatAlpha(), 3) + ")";
    }

    juce::var text (const panel::PaintedText& t)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("text", t.text);
        o->setProperty ("box", box (t.box));
        o->setProperty ("fontHeight", t.fontHeight);
        o->setProperty ("bold", t.bold);
        o->setProperty ("colour", css (t.colour));
        o->setProperty ("centred", t.centred);
        return o;
    }

    // Decimals of a parameter's value text: what the plug-in's own parameter prints.
    int decimalsOf (juce::RangedAudioParameter& parameter)
    {
        // Both getDefaultValue and getText work with the normalised value, so no conversion is
        // needed. A text of "0.35" gives 2 and "12" gives 0. The default speaks for the whole
        // range, which relies on the text having the same number of decimals everywhere and ending
        // in its last digit.
        const auto shown = parameter.getText (parameter.getDefaultValue(), 0);
        return shown.containsChar ('.') ? shown.fromLastOccurrenceOf (".", false, false).length() : 0;
    }

    juce::var parameters (TarnovelleAudioProcessor& processor)
    {
        juce::Array<juce::var> list;
        for (const auto& info : parameterTable)
        {
            auto* parameter = processor.parameters.getParameter (info.id);
            auto* o = new juce::DynamicObject();
            o->setProperty ("id", info.id);
            o->setProperty ("name", info.name);
            o->setProperty ("choice", info.isChoice);
            o->setProperty ("minimum", number (info.minimum));
            o->setProperty ("maximum", number (info.maximum));
            o->setProperty ("step", number (info.step));
            o->setProperty ("default", number (info.defaultValue));
            o->setProperty ("decimals", parameter != nullptr ? decimalsOf (*parameter) : 0);
            o->setProperty ("unit", info.unit);
            list.add (o);
        }
        return list;
    }

    // The Playing page's table, each setting with its default as a state writes it.
    juce::var playingControls()
    {
        juce::Array<juce::var> list;
        const PlayingSettings defaults;
        for (const auto& c : playing::controls)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("name", c.name);
            o->setProperty ("title", c.title);
            o->setProperty ("kind", c.kind == playing::Kind::number   ? "number"
                                    : c.kind == playing::Kind::toggle ? "toggle"
                                                                      : "choice");
            o->setProperty ("minimum", c.minimum);
            o->setProperty ("maximum", c.maximum);
            o->setProperty ("step", c.step);
            o->setProperty ("unit", c.unit);
            juce::Array<juce::var> choices;
            playing::forEachChoice (c,
                                    [&choices] (const char* word, const char* label)
                                    {
                                        auto* item = new juce::DynamicObject();
                                        item->setProperty ("word", word);
                                        item->setProperty ("label", label);
                                        choices.add (item);
                                    });
            o->setProperty ("choices", choices);
            o->setProperty ("default", stateblock::playingSettingText (defaults, c.name));
            list.add (o);
        }
        return list;
    }

    juce::var knobs()
    {
        juce::Array<juce::var> list;
        for (const auto& k : panel::knobTable)
        {
            const auto dx = panel::gridPitch * k.column, dy = panel::gridPitch * k.row;
            auto at = [dx, dy] (panel::Box b) { return panel::Box { b.x + dx, b.y + dy, b.width, b.height }; };
            auto* o = new juce::DynamicObject();
            o->setProperty ("id", k.parameterID);
            o->setProperty ("caption", k.caption);
            o->setProperty ("column", k.column);
            o->setProperty ("row", k.row);
            o->setProperty ("title", k.spokenTitle);
            o->setProperty ("description", juce::String (panel::spokenDescription (k)));
            o->setProperty ("unit", findParameterInfo (k.parameterID)->unit);
            o->setProperty ("captionBox", box (at (panel::knobCaptionInCell)));
            o->setProperty ("knobBox", box (at (panel::knobInCell)));
            list.add (o);
        }
        return list;
    }

    // Each preset button with the 24 values of its sound.
    juce::var presets()
    {
        juce::Array<juce::var> list;
        const auto& sounds = panelSounds();
        // Sounds and buttons are paired by index, and the loop stops at the shorter of the two
        // lists, so neither is read past its end.
        for (size_t i = 0; i < sounds.size() && i < panel::presetButtons.size(); ++i)
        {
            auto* values = new juce::DynamicObject();
            // A sound's values stand in the order of parameterTable, so one index serves both. In
            // the JSON they are keyed by parameter ID, and a reader need not know the order.
            for (size_t p = 0; p < numParameters; ++p)
                values->setProperty (parameterTable[p].id, number (sounds[i].values[p]));

            auto* o = new juce::DynamicObject();
            o->setProperty ("name", sounds[i].name);
            o->setProperty ("box", box (panel::presetButtons[i]));
            o->setProperty ("values", values);
            list.add (o);
        }
        return list;
    }

    // The factory library, each sound with all 24 values.
    juce::var libraryData()
    {
        juce::Array<juce::var> list;
        for (const auto& sound : factoryLibrary())
        {
            auto* values = new juce::DynamicObject();
            for (size_t i = 0; i < numParameters; ++i)
                values->setProperty (parameterTable[i].id, number (sound.values[i]));
            auto* o = new juce::DynamicObject();
            o->setProperty ("category", sound.category);
            o->setProperty ("name", sound.name);
            o->setProperty ("description", sound.description);
            o->setProperty ("values", values);
            list.add (o);
        }
        return list;
    }

    // Gathers the panel's constants into one object. Colours go through css and boxes through box,
    // so that the page can use them without knowing JUCE's types.
    juce::var panelData()
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("width", panel::width);
        o->setProperty ("height", panel::height);
        o->setProperty ("background", css (panel::backgroundColour));
        o->setProperty ("accent", css (panel::accentColour));
        o->setProperty ("knobFill", css (panel::knobFillColour));
        o->setProperty ("knobText", css (panel::knobTextColour));
        o->setProperty ("presetButton", css (panel::presetButtonColour));
        o->setProperty ("whiteKey", css (panel::whiteKeyColour));
        o->setProperty ("keyDown", css (panel::keyDownOverlayColour));
        o->setProperty ("divider", css (panel::dividerColour));
        o->setProperty ("dividerY", panel::dividerY);
        o->setProperty ("dividerThickness", panel::dividerThickness);
        o->setProperty ("knobCaptionFontHeight", panel::knobCaptionFontHeight);
        o->setProperty ("knobTextBoxWidth", panel::knobTextBoxWidth);
        o->setProperty ("knobTextBoxHeight", panel::knobTextBoxHeight);

        juce::Array<juce::var> texts { text (panel::title), text (panel::subtitle) };
        o->setProperty ("texts", texts);
        // Kept as a list of its own beside "texts", so the page can tell the brand's pieces from
        // the title and subtitle.
        juce::Array<juce::var> brand;
        for (const auto& t : panel::brand)
            brand.add (text (t));
        o->setProperty ("brand", brand);

        // Both waveform selectors have the same shape, so one lambda builds them. It returns a
        // juce::var explicitly, which takes ownership of the new object and fits the array below.
        auto selector = [] (const char* id, const char* caption, panel::Box captionBox, panel::Box selectorBox)
        {
            auto* s = new juce::DynamicObject();
            s->setProperty ("id", id);
            s->setProperty ("caption", caption);
            s->setProperty ("captionBox", box (captionBox));
            s->setProperty ("box", box (selectorBox));
            return juce::var (s);
        };
        o->setProperty ("selectors", juce::Array<juce::var> { selector (ParamID::wave1, panel::wave1CaptionText,
                                                                        panel::wave1Caption, panel::wave1Selector),
                                                              selector (ParamID::wave2, panel::wave2CaptionText,
                                                                        panel::wave2Caption, panel::wave2Selector) });

        auto* keyboard = new juce::DynamicObject();
        keyboard->setProperty ("box", box (panel::keyboard));
        keyboard->setProperty ("lowestKey", panel::lowestKey);
        keyboard->setProperty ("highestKey", panel::highestKey);
        keyboard->setProperty ("whiteKeyWidth", panel::whiteKeyWidth);
        keyboard->setProperty ("computerKeys", panel::computerKeys);
        keyboard->setProperty ("computerKeysFirstNote", panel::computerKeysFirstNote);
        o->setProperty ("keyboard", keyboard);
        return o;
    }
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: tarnovelle-web-data OUTPUT.json\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    TarnovelleAudioProcessor processor;

    auto* root = new juce::DynamicObject();
    root->setProperty ("version", JucePlugin_VersionString);
    juce::Array<juce::var> names;
    for (auto* name : waveformNames)
        names.add (name);
    root->setProperty ("waveformNames", names);
    root->setProperty ("parameters", parameters (processor));
    root->setProperty ("knobs", knobs());
    root->setProperty ("playing", playingControls());
    root->setProperty ("presets", presets());
    root->setProperty ("library", libraryData());
    root->setProperty ("panel", panelData());

    const auto json = juce::JSON::toString (juce::var (root), false, 9);
    if (! juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).replaceWithText (json))
    {
        std::fprintf (stderr, "tarnovelle-web-data: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
