-- Builds a session as a user would: one stereo track with a click generator and
-- the plug-in, a factory program chosen, then two parameters edited; saves it.
-- With the LV2 and ZARN_SURROUND_SESSION_DIR, also a surround session (below).
-- ardour7-lua runs it; the environment names the sessions and the plug-in.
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

Session:save_state ("", false, false, false, false, false)
close_session ()

-- The LV2 in surround, in a session of its own, set up as the README says: a
-- master bus of six channels with its panner bypassed; a 6-channel track with
-- the 5.1 plug-in, the same program and edits, and a click in its centre
-- channel alone; a mono track with the Mono -> 5.1 plug-in whose pin mode is
-- flexible (strict I/O off), so that Ardour uses the plug-in's six outputs. Both
-- tracks have their panners bypassed and, as Ardour gives a new track when it
-- connects it to the master, as many outputs as the master has inputs, each
-- connected to the master's input of the same place. A bus
-- listens to the master's outputs; each track is played alone.
local surround_folder = os.getenv ("ZARN_SURROUND_SESSION_DIR")
if format == "LV2" and surround_folder then
	connect_by_hand ()
	assert (create_session (surround_folder, "surround", 48000), "cannot create the surround session")
	make_surround_master ()

	local function add_track (track_name, inputs, layout, click_channel, strict_io)
		local t = Session:new_audio_track (inputs, 6, nil, 1, track_name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
		t:set_strict_io (strict_io)
		connect_to_master (t)
		local click = ARDOUR.LuaAPI.new_luaproc (Session, "Zarn Test Click")
		t:add_processor_by_index (click, 0, nil, true)
		ARDOUR.LuaAPI.set_processor_param (click, 0, click_channel)
		local reverb = ARDOUR.LuaAPI.new_plugin (Session, id .. layout, ARDOUR.PluginType.LV2, "")
		assert (not reverb:isnil (), "the plug-in is missing: " .. id .. layout)
		t:add_processor_by_index (reverb, 1, nil, true)
		t:panner_shell ():set_bypassed (true)
		return reverb
	end
	-- Strict I/O is left as a new track in Ardour's window has it (on) where it does no harm.
	local reverb = add_track ("Surround", 6, ":6in-6out", 3, true)
	add_track ("Mono", 1, ":1in-6out", 0, false)
	local meter = add_master_probe ()
	ARDOUR.LuaAPI.usleep (300000)

	plug = reverb:to_insert ():plugin (0)
	local surroundPreset = plug:preset_by_label ("Cathedral")
	assert (surroundPreset and surroundPreset.valid, "the 5.1 plug-in has no program named Cathedral")
	plug:load_preset (surroundPreset)
	ARDOUR.LuaAPI.usleep (300000)
	ARDOUR.LuaAPI.set_processor_param (reverb, control ("ReverbTime"), 4.5)
	ARDOUR.LuaAPI.set_processor_param (reverb, control ("ERType"), 3)
	ARDOUR.LuaAPI.usleep (300000)

	play_each_and_print_master (meter, { "Surround", "Mono" })
	Session:save_state ("", false, false, false, false, false)
	close_session ()
end
print ("saved")
