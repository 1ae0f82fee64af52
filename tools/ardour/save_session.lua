-- Builds a session as a user would: one stereo track with a click generator and
-- the plug-in, a factory program chosen, then two parameters edited; saves it.
-- ardour7-lua runs it; the environment names the session and the plug-in.
local folder, name = os.getenv ("ZARN_SESSION_DIR"), os.getenv ("ZARN_SESSION_NAME")
local format, id = os.getenv ("ZARN_PLUGIN_FORMAT"), os.getenv ("ZARN_PLUGIN_ID")
dofile (os.getenv ("ZARN_ARDOUR_TOOLS") .. "/session_steps.lua")

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
assert (create_session (folder, name, 48000), "cannot create the session")

local track = Session:new_audio_track (2, 2, nil, 1, "Reverb", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local click = ARDOUR.LuaAPI.new_luaproc (Session, "Zarn Test Click")
assert (not click:isnil (), "the click generator is missing")
track:add_processor_by_index (click, 0, nil, true)

local type = format == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
local proc = ARDOUR.LuaAPI.new_plugin (Session, id, type, "")
assert (not proc:isnil (), "the plug-in is missing: " .. id)
track:add_processor_by_index (proc, 1, nil, true)

-- The plug-in runs a while before a program is chosen, as it does for any user.
-- Ardour hands a new plug-in its controls' values with the first cycle after
-- adding it: a program chosen before that cycle would be overwritten by them.
ARDOUR.LuaAPI.usleep (300000)

local plug = proc:to_insert ():plugin (0)
local preset = plug:preset_by_label ("Cathedral")
assert (preset and preset.valid, "no program named Cathedral")
plug:load_preset (preset)
ARDOUR.LuaAPI.usleep (300000)   -- some engine cycles, as a user takes

-- The edits: ReverbTime 4.5 s and ERType 3, through the controls named so. The
-- VST3's controls are normalised (ReverbTime spans 0.1 to 32 s, ERType 0 to
-- 10); the LV2's control ports take plain values.
local function control (name) return control_index (plug, name) end

if format == "VST3" then
	ARDOUR.LuaAPI.set_processor_param (proc, control ("ReverbTime"), (4.5 - 0.1) / 31.9)
	ARDOUR.LuaAPI.set_processor_param (proc, control ("ERType"), 0.3)
else
	ARDOUR.LuaAPI.set_processor_param (proc, control ("ReverbTime"), 4.5)
	ARDOUR.LuaAPI.set_processor_param (proc, control ("ERType"), 3)
end
ARDOUR.LuaAPI.usleep (300000)

-- The LV2 on a surround track: a 6-channel track with the 5.1 plug-in, a click in
-- its centre channel alone and a meter after the plug-in. Ardour runs it as one
-- instance with six inputs and outputs; while the transport rolls the meter sees
-- the reverb in every channel. The same program and edits, then the track is
-- muted, so that the session's render is the stereo track's alone.
if format == "LV2" then
	local surround = Session:new_audio_track (6, 6, nil, 1, "Surround", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
	local surroundClick = ARDOUR.LuaAPI.new_luaproc (Session, "Zarn Test Click")
	surround:add_processor_by_index (surroundClick, 0, nil, true)
	ARDOUR.LuaAPI.set_processor_param (surroundClick, 0, 3)

	local reverb = ARDOUR.LuaAPI.new_plugin (Session, id .. ":6in-6out", ARDOUR.PluginType.LV2, "")
	assert (not reverb:isnil (), "the 5.1 plug-in is missing")
	surround:add_processor_by_index (reverb, 1, nil, true)
	local meter = ARDOUR.LuaAPI.new_luaproc (Session, "Zarn Test Meter")
	assert (not meter:isnil (), "the meter is missing")
	surround:add_processor_by_index (meter, 2, nil, true)
	ARDOUR.LuaAPI.usleep (300000)

	local insert = reverb:to_insert ()
	print (string.format ("surround instances %d in %d out %d", insert:get_count (),
	                      insert:natural_input_streams ():n_audio (), insert:natural_output_streams ():n_audio ()))

	plug = insert:plugin (0)
	local surroundPreset = plug:preset_by_label ("Cathedral")
	assert (surroundPreset and surroundPreset.valid, "the 5.1 plug-in has no program named Cathedral")
	plug:load_preset (surroundPreset)
	ARDOUR.LuaAPI.usleep (300000)
	ARDOUR.LuaAPI.set_processor_param (reverb, control ("ReverbTime"), 4.5)
	ARDOUR.LuaAPI.set_processor_param (reverb, control ("ERType"), 3)
	ARDOUR.LuaAPI.usleep (300000)

	play_and_print_peaks (meter, 6)

	surround:mute_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
	ARDOUR.LuaAPI.usleep (200000)
end

Session:save_state ("", false, false, false, false, false)
close_session ()
print ("saved")
