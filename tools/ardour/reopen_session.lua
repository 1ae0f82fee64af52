-- Reopens the session, reads the plug-in's parameters back as a mixer strip
-- does, lets the engine run, and saves the result as the snapshot "reopened";
-- then reopens the surround session, if one was saved, and plays it.
local folder, name = os.getenv ("ZARN_SESSION_DIR"), os.getenv ("ZARN_SESSION_NAME")
dofile (os.getenv ("ZARN_ARDOUR_TOOLS") .. "/session_steps.lua")

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
assert (load_session (folder, name), "cannot open the session")

local proc = Session:route_by_name ("Reverb"):nth_plugin (1)
assert (not proc:isnil (), "the plug-in is gone")
ARDOUR.LuaAPI.usleep (300000)

print_edited_values (proc:to_insert ():plugin (0), proc, "value")
ARDOUR.LuaAPI.usleep (300000)

Session:save_state ("reopened", false, false, false, false, false)
close_session ()

-- The surround session (LV2 only): still one 5.1 instance, on its program with
-- its edits, and each track's channels where they belong at the master's outputs.
local surround_folder = os.getenv ("ZARN_SURROUND_SESSION_DIR")
if surround_folder then
	assert (load_session (surround_folder, "surround"), "cannot open the surround session")
	local reverb, probe = Session:route_by_name ("Surround"):nth_plugin (1), Session:route_by_name ("Probe")
	assert (not reverb:isnil () and not probe:isnil (), "the surround session lost its plug-in or its probe")
	ARDOUR.LuaAPI.usleep (300000)
	local surroundPlug = reverb:to_insert ():plugin (0)
	print (string.format ("surround preset %s", surroundPlug:last_preset ().label))
	print_edited_values (surroundPlug, reverb, "surround value")
	play_each_and_print_master (probe:nth_plugin (0), { "Surround", "Mono" })
	close_session ()
end
print ("reopened")
