-- The messaging service's own conventions on top of a stock server.
--
-- Loaded on the chat domain it adds: delivery to bound sessions that never sent presence, the
-- flush of offline messages right after binding, the server's acknowledgement of every chat with
-- its own message id, idempotent resends (also across a restart), block lists applied to every
-- delivery, silent receipts, legacy error codes, the REST API (accounts, tokens, push settings,
-- chat files, the host list) and its administrative routes, by which the deployment's API server
-- makes, takes back and renames accounts. Loaded on the group domain it adds the group conventions
-- (room forms and information, room lists, affiliation rules, administration requests with
-- several items, fan-out with offline storage, invitations naming their sender, removal and
-- destroy notices).

if module:get_host_type() == "component" then
	module:require("groups");
else
	-- The resend memory and the accounts' administration keep state of their own: each is loaded
	-- once, here, as a module-wide name that the libraries below use (a library runs anew at each
	-- require).
	resend = module:require("resend");
	accounts = module:require("accounts");
	module:require("delivery");
	module:require("rest");
end
