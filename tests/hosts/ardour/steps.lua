-- One step of an Ardour session test, run by ardour7-lua (Ardour's headless Lua session
-- interpreter, "None (Dummy)" audio backend):
--   ardour7-lua steps.lua STEP SESSION_DIR SESSION_NAME [ARGS...]
-- Each step opens (or creates) the session, does one thing, saves if it changed
-- anything and closes it again, so that every later step reads what Ardour saved.
-- Results are printed as "result KEY VALUE" lines for the driver; trouble on Ardour's
-- side is printed as "host-fault WHAT" so that the driver can tell it from the synth's.
--
-- Steps:
--   create FORMAT PLUGIN       new 48 kHz session, one MIDI track with the plug-in on it
--                              (FORMAT lv2: PLUGIN is its URI; vst3: its name)
--   set NAME=VALUE...          sets plug-in controls, in the control's own units
--   automate NAME T0 V0 T1 V1  a linear automation ramp (times in samples), played back
--   presets EXPORT END CHOSEN LABEL...
--                              prints how many of the labels Ardour's preset interface
--                              finds in the plug-in's preset list; unless EXPORT is "-",
--                              loads the CHOSEN preset through it and exports samples
--                              0..END to EXPORT in the same run
--   read                       prints every plug-in control's value
--   export FILE END            exports samples 0..END of the master bus to FILE
--                              (32-bit float WAV, no dither, no normalising)

local step, dir, name = arg[1], arg[2], arg[3]

local function result (key, value) print ("result " .. key .. " " .. tostring (value)); io.stdout:flush () end
local function hostFault (what) print ("host-fault " .. what) end
local function fail (what) print ("error " .. what); os.exit (1) end

local function open ()
    local s
    if step == "create" then
        s = create_session (dir, name, 48000)
    else
        s = load_session (dir, name)
    end
    if not s then fail ("Ardour could not " .. (step == "create" and "create" or "load") .. " the session") end
    return s
end

local function theTrack (s)
    for r in s:get_routes ():iter () do
        if r:name () == "Synth" then return r end
    end
    fail ("the session has no track called Synth")
end

local function instrumentControls (track)
    local proc = track:the_instrument ()
    if proc:isnil () then fail ("the Synth track has no instrument") end
    local controls = {}
    local automatable = proc:to_automatable ()
    for p in automatable:all_automatable_params ():iter () do
        local ac = automatable:automation_control (p, false)
        if not ac:isnil () then
            -- LV2 parameters appear as "property-URI:ID", VST3 ones under their names.
            local key = ac:name ():match (":([%w]+)$") or ac:name ()
            controls[key] = ac
        end
    end
    return controls
end

-- The track must feed the master bus, or the export is silent. Ardour 7.3 sometimes
-- connects it only later; wait a moment, then connect it ourselves and say so.
local function ensureMasterConnection (s, track)
    local master = s:master_out ():input ()
    local function connected ()
        for i = 0, 1 do
            if not track:output ():nth (i):connected_to (master:nth (i):name ()) then return false end
        end
        return true
    end
    for _ = 1, 20 do
        if connected () then return end
        ARDOUR.LuaAPI.usleep (50000)
    end
    hostFault ("the track was not connected to the master bus after loading; connected it")
    for i = 0, 1 do
        track:output ():nth (i):connect (master:nth (i):name ())
    end
    if not connected () then fail ("cannot connect the track to the master bus") end
end

local function save (s)
    s:save_state ("", false, false, false, false, false)
end

-- Exports samples 0..last of the master bus to file, then leaves (see below why).
local function exportAndLeave (s, file, last)
    local track = theTrack (s)
    ensureMasterConnection (s, track)
    track = nil
    local folder, base = file:match ("^(.*)/([^/]+)%.wav$")
    local ex = s:simple_export ()
    -- The preset (written by the driver into Ardour's configuration folder) first: loading
    -- it sets the file name and folder, which are then replaced.
    if not ex:set_preset ("7f0bd3c6-87c5-4a32-9a42-0e9dd4f7b5e2") then
        fail ("Ardour does not know the export preset (float WAV)")
    end
    ex:set_name (base)
    ex:set_folder (folder)
    ex:set_range (0, last)
    if not ex:run_export () then fail ("the export failed") end
    result ("exported", file)
    -- Ardour 7.3 tears its export down twice over when the export object is destroyed
    -- or the program ends while the audio thread is still finishing the export ("double
    -- free or corruption", now and then, with Calf's Monosynth as well as this synth).
    -- The export changed nothing to save: let the audio thread finish, stop the engine
    -- and leave without destroying the export.
    for _ = 1, 4 do ARDOUR.LuaAPI.wait_for_process_callback (10, 2000) end
    AudioEngine:stop (false)
    io.stdout:flush ()
    os.exit (0, false)
end

local s = open ()

if step == "create" then
    local format, plugin = arg[4], arg[5]
    local ptype = (format == "lv2") and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
    local info = ARDOUR.LuaAPI.new_plugin_info (plugin, ptype)
    if info:isnil () then fail ("Ardour does not know the plug-in " .. plugin) end
    -- Strict I/O only after the instrument is in: adding the track with it on aborted
    -- Ardour 7.3 now and then ("Port already exists").
    local tracks = s:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
                                     ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
                                     false, info, nil, nil, 1, "Synth",
                                     ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
    if tracks:size () ~= 1 then fail ("Ardour did not add the MIDI track") end
    local track = tracks:front ()
    track:set_strict_io (true)
    ensureMasterConnection (s, track)
    local count = 0
    for key in pairs (instrumentControls (track)) do
        result ("control:" .. key, 1)
        count = count + 1
    end
    result ("controls", count)
    result ("inputs", track:n_inputs ():n_midi ())
    result ("outputs", track:n_outputs ():n_audio ())
    track, tracks = nil, nil
    save (s)

elseif step == "set" then
    local controls = instrumentControls (theTrack (s))
    for i = 4, #arg do
        local key, value = arg[i]:match ("^(.-)=(.*)$")
        local ac = controls[key]
        if not ac then fail ("no control " .. key) end
        ac:set_value (tonumber (value), PBD.GroupControlDisposition.NoGroup)
    end
    -- Let the plug-in take the new values in its next cycles before its state is saved.
    for _ = 1, 4 do ARDOUR.LuaAPI.wait_for_process_callback (10, 2000) end
    controls = nil
    save (s)

elseif step == "automate" then
    local key, t0, v0, t1, v1 = arg[4], tonumber (arg[5]), tonumber (arg[6]), tonumber (arg[7]), tonumber (arg[8])
    local ac = instrumentControls (theTrack (s))[key]
    if not ac then fail ("no control " .. key) end
    local list = ac:alist ()
    list:clear_list ()
    list:add (Temporal.timepos_t (t0), v0, false, false)
    list:add (Temporal.timepos_t (t1), v1, false, false)
    ac:set_automation_state (ARDOUR.AutoState.Play)
    result ("points", list:size ())
    result ("automation-state", ac:automation_state ())
    ac, list = nil, nil
    save (s)

elseif step == "presets" then
    local file, last, chosen = arg[4], tonumber (arg[5]), arg[6]
    local plugin = theTrack (s):the_instrument ():to_insert ():plugin (0)
    local found = 0
    for i = 7, #arg do
        if plugin:preset_by_label (arg[i]) ~= nil then found = found + 1 end
    end
    result ("found", found)
    if file ~= "-" then
        local record = plugin:preset_by_label (chosen)
        if record == nil then fail ("Ardour lists no preset " .. chosen) end
        if not plugin:load_preset (record) then fail ("Ardour could not load the preset " .. chosen) end
        -- Let the plug-in take the preset in its next cycles before the export.
        for _ = 1, 8 do ARDOUR.LuaAPI.wait_for_process_callback (10, 2000) end
        plugin = nil
        exportAndLeave (s, file, last)
    end
    plugin = nil

elseif step == "read" then
    for key, ac in pairs (instrumentControls (theTrack (s))) do
        result ("value:" .. key, string.format ("%.9g", ac:get_value ()))
    end

elseif step == "export" then
    exportAndLeave (s, arg[4], tonumber (arg[5]))
end

collectgarbage ()
close_session ()
