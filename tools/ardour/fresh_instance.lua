-- A new instance as Ardour shows it: one track with the plug-in as it comes,
-- whose controls must all stand at their defaults, and one whose factory
-- program ("Cathedral") is chosen at once, before the instance's first cycle,
-- which must hold. ardour7-lua runs it; the environment names the session and
-- the plug-in.
local folder, name = os.getenv ("ZARN_SESSION_DIR"), os.getenv ("ZARN_SESSION_NAME")
local format, id = os.getenv ("ZARN_PLUGIN_FORMAT"), os.getenv ("ZARN_PLUGIN_ID")
local type = format == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
assert (create_session (folder, name, 48000), "cannot create the session")

local function add (track_name)
	local track = Session:new_audio_track (2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
	local proc = ARDOUR.LuaAPI.new_plugin (Session, id, type, "")
	assert (not proc:isnil (), "the plug-in is missing: " .. id)
	track:add_processor_by_index (proc, 0, nil, true)
	return proc, proc:to_insert ():plugin (0)
end

local fresh, fresh_plug = add ("Fresh")
local chosen, chosen_plug = add ("Program")
local preset = chosen_plug:preset_by_label ("Cathedral")
assert (preset and preset.valid, "no program named Cathedral")
chosen_plug:load_preset (preset)

ARDOUR.LuaAPI.usleep (500000)   -- engine cycles

-- Every control of the fresh instance at its default, as the mixer strip compares them.
local changed = 0
for i = 0, fresh_plug:parameter_count () - 1 do
	local port, ok = fresh_plug:nth_parameter (i, true)
	if ok then
		local _, descriptor = fresh_plug:get_parameter_descriptor (port, ARDOUR.ParameterDescriptor ())
		local value, default = ARDOUR.LuaAPI.get_processor_param (fresh, i), descriptor[2].normal
		if math.abs (value - default) > 1e-5 * math.max (1, math.abs (default)) then
			changed = changed + 1
			print (string.format ("changed %s: value %.6f, default %.6f", fresh_plug:parameter_label (port), value, default))
		end
	end
end
print ("changed controls " .. changed)

for i = 0, chosen_plug:parameter_count () - 1 do
	local port, ok = chosen_plug:nth_parameter (i, true)
	if ok and chosen_plug:parameter_label (port) == "ReverbTime" then
		print (string.format ("program ReverbTime %.6f", ARDOUR.LuaAPI.get_processor_param (chosen, i)))
	end
end

close_session ()
print ("checked")
