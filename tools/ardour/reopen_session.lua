-- Reopens the session, reads the plug-in's parameters back as a mixer strip
-- does, lets the engine run, and saves the result as the snapshot "reopened".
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

-- The surround track (LV2 only): still one 5.1 instance, on its program with its
-- edits, and the reverb of the centre channel's click in every channel once more.
local surround = Session:route_by_name ("Surround")
if not surround:isnil () then
	local reverb, meter = surround:nth_plugin (1), surround:nth_plugin (2)
	assert (not reverb:isnil () and not meter:isnil (), "the surround track lost its plug-ins")
	local insert = reverb:to_insert ()
	print (string.format ("surround instances %d in %d out %d", insert:get_count (),
	                      insert:natural_input_streams ():n_audio (), insert:natural_output_streams ():n_audio ()))

	local surroundPlug = insert:plugin (0)
	print (string.format ("surround preset %s", surroundPlug:last_preset ().label))
	print_edited_values (surroundPlug, reverb, "surround value")
	play_and_print_peaks (meter, 6)
end

Session:save_state ("reopened", false, false, false, false, false)
close_session ()
print ("reopened")
