-- Reopens the session, reads the plug-in's parameters back as a mixer strip
-- does, lets the engine run, and saves the result as the snapshot "reopened".
local folder, name = os.getenv ("ZARN_SESSION_DIR"), os.getenv ("ZARN_SESSION_NAME")

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
assert (load_session (folder, name), "cannot open the session")

local proc = Session:route_by_name ("Reverb"):nth_plugin (1)
assert (not proc:isnil (), "the plug-in is gone")
ARDOUR.LuaAPI.usleep (300000)

local plug = proc:to_insert ():plugin (0)
for i = 0, plug:parameter_count () - 1 do
	local port, ok = plug:nth_parameter (i, true)
	if ok then
		local label, value = plug:parameter_label (port), ARDOUR.LuaAPI.get_processor_param (proc, i)
		if label == "ReverbTime" or label == "ERType" then print (string.format ("value %s %.6f", label, value)) end
	end
end
ARDOUR.LuaAPI.usleep (300000)

Session:save_state ("reopened", false, false, false, false, false)
close_session ()
print ("reopened")
