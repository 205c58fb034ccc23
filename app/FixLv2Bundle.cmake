# Run after JUCE has generated the LV2 bundle's Turtle files (cmake -DBUNDLE=<dir> -P ...).
# JUCE 7.0.5's generator writes a few statements that the LV2 schemas reject; this makes
# the bundle validate cleanly without changing what hosts load:
#  - the plug-in is also declared a doap:Project, which its doap:maintainer and
#    doap:release properties require;
#  - an empty maintainer e-mail (<>, which resolves to the file itself) is dropped;
#  - lv2:portProperty is not said of parameters (it belongs to ports; the scale points
#    still name the waveforms);
#  - the single unnamed program is not exported as an unlabelled preset;
#  - the manifest names the plug-in's class (instrument), which lilv-based hosts read
#    from there;
#  - the UI lists features and extension data each under their own property;
#  - the parameters' ranges and defaults are decimals, as the LV2 core wants of them (the
#    generator writes whole numbers as Turtle integers), and the plug-in names its licence.
if(NOT BUNDLE OR NOT EXISTS "${BUNDLE}/dsp.ttl")
    message(FATAL_ERROR "FixLv2Bundle: no LV2 bundle at '${BUNDLE}'")
endif()

file(READ "${BUNDLE}/dsp.ttl" dsp)
string(REPLACE "\ta lv2:InstrumentPlugin ;" "\ta lv2:InstrumentPlugin , doap:Project ;" dsp "${dsp}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" dsp "${dsp}")
string(REPLACE "\tlv2:portProperty lv2:enumeration ;\n" "" dsp "${dsp}")
string(REGEX REPLACE "(\tlv2:(minimum|maximum|default) -?[0-9]+)([\t ]*[;.]\n)" "\\1.0\\3" dsp "${dsp}")
string(REPLACE "\ta lv2:InstrumentPlugin , doap:Project ;"
               "\ta lv2:InstrumentPlugin , doap:Project ;\n\tdoap:license <http://spdx.org/licenses/GPL-3.0-or-later> ;" dsp "${dsp}")
file(WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

file(READ "${BUNDLE}/manifest.ttl" manifest)
string(REGEX REPLACE "(<[^>\n]*>\n)\ta lv2:Plugin ;\n\tlv2:binary" "\\1\ta lv2:Plugin , lv2:InstrumentPlugin ;\n\tlv2:binary" manifest "${manifest}")
string(REGEX REPLACE "\n<[^>\n]*:preset[0-9]+>\n\ta pset:Preset ;\n[^\n]*\n[^\n]*\n[^\n]*\\.\n" "\n" manifest "${manifest}")
file(WRITE "${BUNDLE}/manifest.ttl" "${manifest}")

file(READ "${BUNDLE}/ui.ttl" ui)
string(REPLACE "\tlv2:extensionData\n\t\tui:idleInterface ,\n\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;"
               "\tlv2:extensionData\n\t\tui:idleInterface ,\n\t\topts:interface ,\n\t\tui:resize ;" ui "${ui}")
string(REPLACE "\tlv2:optionalFeature\n\t\tui:noUserResize ,\n\t\topts:interface ,\n\t\topts:options ;"
               "\tlv2:optionalFeature\n\t\tui:noUserResize ,\n\t\topts:options ;" ui "${ui}")
file(WRITE "${BUNDLE}/ui.ttl" "${ui}")
