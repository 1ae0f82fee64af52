-- Builds a session as a user would: one stereo track with a click generator and
-- the plug-in, a factory program chosen, then two parameters edited; saves it.
-- ardour7-lua runs it; the environment names the session and the plug-in.
local folder, name = os.getenv ("ZARN_SESSION_DIR"), os.getenv ("ZARN_SESSION_NAME")
local format, id = os.getenv ("ZARN_PLUGIN_FORMAT"), os.getenv ("ZARN_PLUGIN_ID")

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

local plug = proc:to_insert ():plugin (0)
local preset = plug:preset_by_label ("Cathedral")
assert (preset and preset.valid, "no program named Cathedral")
plug:load_preset (preset)
ARDOUR.LuaAPI.usleep (300000)   -- some engine cycles, as a user takes

-- The edits: ReverbTime 4.5 s and ERType 3, through the VST3's normalised
-- controls (ReverbTime spans 0.1 to 32 s, ERType 0 to 10). The LV2's parameters
-- are no control ports Ardour can set, so the LV2 keeps the pure program.
if format == "VST3" then
	ARDOUR.LuaAPI.set_processor_param (proc, 2, (4.5 - 0.1) / 31.9)
	ARDOUR.LuaAPI.set_processor_param (proc, 12, 0.3)
	ARDOUR.LuaAPI.usleep (300000)
end

Session:save_state ("", false, false, false, false, false)
close_session ()
print ("saved")
