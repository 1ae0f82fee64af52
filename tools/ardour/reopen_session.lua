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
	for i = 0, surroundPlug:parameter_count () - 1 do
		local port, ok = surroundPlug:nth_parameter (i, true)
		if ok then
			local label, value = surroundPlug:parameter_label (port), ARDOUR.LuaAPI.get_processor_param (reverb, i)
			if label == "ReverbTime" or label == "ERType" then print (string.format ("surround value %s %.6f", label, value)) end
		end
	end

	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (200000)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (1200000)
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (200000)
	for c = 0, 5 do
		print (string.format ("surround peak %d %.8f", c + 1, ARDOUR.LuaAPI.get_processor_param (meter, c)))
	end
	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (200000)
end

Session:save_state ("reopened", false, false, false, false, false)
close_session ()
print ("reopened")
